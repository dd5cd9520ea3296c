# Each exception from its cause, with a message that names the request and the card.
import gc
import os

import pytest

import sarnel
from conftest import SILENT_ADDRESS, STILL, open_card


def test_silent_ethernet_card_is_no_reply_and_leaves_the_link_free(start_sim) -> None:
    with pytest.raises(sarnel.NoReply) as raised:
        sarnel.EthernetCard(SILENT_ADDRESS)
    assert SILENT_ADDRESS in str(raised.value) and "Net_Init" in str(raised.value)
    sim = start_sim(*STILL)
    with sarnel.EthernetCard(sim.address) as card:  # not LinkBusy: the failed open kept nothing
        card.positions()


def test_silent_rs485_card_is_no_reply() -> None:
    master, slave = os.openpty()  # a line nobody answers on
    try:
        path = os.ttyname(slave)
        with pytest.raises(sarnel.NoReply) as raised:
            sarnel.RS485Card(path)
        assert path in str(raised.value) and "RS485_Init_Card" in str(raised.value)
        with sarnel.RS485Card(path, init=False) as card:
            with pytest.raises(sarnel.NoReply, match="RS485_Get_Encoder"):
                card.positions()
    finally:
        os.close(master)
        os.close(slave)


def test_dropped_request_is_no_reply_on_both_links(start_sim) -> None:
    sim = start_sim("--drop", "1", "--seed", "1", rs485=True)
    with pytest.raises(sarnel.NoReply):
        sarnel.EthernetCard(sim.address)
    with sarnel.RS485Card(sim.rs485, init=False) as card:
        with pytest.raises(sarnel.NoReply) as raised:
            card.status()
        assert raised.value.result == sarnel.RS485_NO_REPLY


def test_missing_port_says_so() -> None:
    with pytest.raises(sarnel.SarnelError, match="no such port"):
        sarnel.RS485Card("/dev/sarnel-no-such-port")


@pytest.mark.parametrize("call", [lambda c: c.preset("x", 5), lambda c: c.search_reference("z")])
def test_refusal_is_refused(start_sim, call) -> None:
    sim = start_sim(*STILL, "--refuse", "1", "--seed", "1", udp=False, rs485=True)
    with sarnel.RS485Card(sim.rs485) as card:
        with pytest.raises(sarnel.Refused) as raised:
            call(card)
        assert raised.value.result == sarnel.RS485_REFUSED
        assert sim.rs485 in str(raised.value)
        card.positions()  # other commands are not refused


def test_corrupt_reply_is_check_error(start_sim) -> None:
    sim = start_sim(*STILL, "--corrupt", "1", "--seed", "1", udp=False, rs485=True)
    with pytest.raises(sarnel.CheckError, match="open .*RS485_Init_Card"):
        sarnel.RS485Card(sim.rs485)
    with sarnel.RS485Card(sim.rs485, init=False) as card:
        with pytest.raises(sarnel.CheckError) as raised:
            card.positions()
        assert "RS485_Get_Encoder" in str(raised.value) and raised.value.result == sarnel.RS485_CHECK_ERROR


def test_error_notice_is_check_error(start_sim) -> None:
    sim = start_sim(*STILL, "--notice", "1", "--seed", "1", udp=False, rs485=True)
    with sarnel.RS485Card(sim.rs485, init=False) as card:
        with pytest.raises(sarnel.CheckError):
            card.outputs = 1


def test_port_gone_is_send_failed(start_sim) -> None:
    sim = start_sim(*STILL, udp=False, rs485=True)
    with sarnel.RS485Card(sim.rs485) as card:
        sim.stop()  # the pseudo-terminal goes with the simulator
        with pytest.raises(sarnel.SendFailed) as raised:
            card.positions()
        assert raised.value.result == sarnel.RS485_NOT_SENT


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_second_card_is_link_busy_and_the_first_keeps_working(start_sim, link: str) -> None:
    sim = start_sim(*STILL, rs485=True)
    other = start_sim(*STILL, rs485=True)
    with open_card(sim, link) as first:
        first.outputs = 0x33
        with pytest.raises(sarnel.LinkBusy) as raised:
            open_card(other, link)
        where = sim.address if link == "ethernet" else sim.rs485
        assert where in str(raised.value)  # names the card that holds the link
        assert first.outputs == 0x33  # still talking to its own card
    with open_card(other, link) as second:  # free again once the first is closed
        assert second.outputs == 0


def test_both_links_open_at_once(still_sim) -> None:
    with open_card(still_sim, "ethernet") as a, open_card(still_sim, "rs485") as b:
        a.outputs = 0x11
        assert b.outputs == 0x11


def test_collected_card_frees_its_link(still_sim) -> None:
    card = open_card(still_sim, "ethernet")
    del card
    gc.collect()
    with open_card(still_sim, "ethernet") as again:
        again.positions()


CALLS = [
    lambda c: c.positions(),
    lambda c: c.status(),
    lambda c: c.latch(),
    lambda c: c.preset("x", 1),
    lambda c: c.reset_latch(),
    lambda c: c.search_reference(),
    lambda c: c.set_output(1, True),
    lambda c: c.set_led(0),
    lambda c: c.inputs,
    lambda c: c.outputs,
    lambda c: setattr(c, "outputs", 1),
    lambda c: c.lights,
    lambda c: c.wait_latch(0.1),
    lambda c: next(iter(c.stream(10))),
]


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_calls_after_close_are_link_closed(still_sim, link: str) -> None:
    with open_card(still_sim, link) as card:
        pass
    assert card.closed and "closed" in repr(card)
    before = len(still_sim.requests())
    for call in CALLS:
        with pytest.raises(sarnel.LinkClosed, match="closed"):
            call(card)
    card.close()  # a second close does nothing
    assert len(still_sim.requests()) == before

