# Each exception from its cause, with sarnel_strerror's text, what was asked and of which card.
import errno
import gc
import os
import subprocess
import sys
import textwrap

import pytest

import sarnel
from conftest import SILENT_ADDRESS, STILL, open_card


def strerror(result: sarnel.Result) -> str:
    return sarnel.library().sarnel_strerror(result).decode()


@pytest.mark.parametrize(
    "result, exception, also",
    [
        (sarnel.Result.INVALID, sarnel.InvalidArgument, ValueError),
        (sarnel.Result.SEND, sarnel.SendFailed, sarnel.SarnelError),
        (sarnel.Result.TIMEOUT, sarnel.NoReply, TimeoutError),
        (sarnel.Result.CHECK, sarnel.CheckError, sarnel.SarnelError),
        (sarnel.Result.REFUSED, sarnel.Refused, sarnel.SarnelError),
        (sarnel.Result.UNSUPPORTED, sarnel.Unsupported, sarnel.SarnelError),
        (sarnel.Result.BUSY, sarnel.LinkBusy, sarnel.Busy),
        (sarnel.Result.OPEN, sarnel.OpenFailed, sarnel.SarnelError),
        (sarnel.Result.UNCONFIRMED, sarnel.Unconfirmed, sarnel.SarnelError),
        (sarnel.Result.NOT_SERIAL, sarnel.NotSerial, sarnel.OpenFailed),
        (sarnel.Result.FORKED, sarnel.Forked, sarnel.SarnelError),
    ],
)
def test_every_result_has_its_exception(result, exception, also) -> None:
    from sarnel.card import failure

    error = failure("read positions", "udp:127.0.41.9", result)
    assert type(error) is exception and isinstance(error, also)
    assert str(error).startswith("read positions on udp:127.0.41.9: " + strerror(result))
    assert error.result is result and error.card == "udp:127.0.41.9" and error.action == "read positions"


def test_silent_ethernet_card_is_no_reply() -> None:
    with pytest.raises(sarnel.NoReply) as raised:
        sarnel.EthernetCard(SILENT_ADDRESS)
    message = str(raised.value)
    assert message.startswith(f"open on udp:{SILENT_ADDRESS}: {strerror(sarnel.Result.TIMEOUT)}"), message
    assert raised.value.result == sarnel.Result.TIMEOUT


def test_silent_rs485_card_is_no_reply() -> None:
    master, slave = os.openpty()  # a line nobody answers on
    try:
        path = os.ttyname(slave)
        with pytest.raises(sarnel.NoReply) as raised:
            sarnel.RS485Card(path)
        assert path in str(raised.value) and "open" in str(raised.value)
    finally:
        os.close(master)
        os.close(slave)


@pytest.mark.parametrize(
    "fault, link, exception, result",
    [
        (("--drop", "1"), "ethernet", sarnel.NoReply, sarnel.Result.TIMEOUT),
        (("--drop", "1"), "rs485", sarnel.NoReply, sarnel.Result.TIMEOUT),
        (("--corrupt", "1"), "rs485", sarnel.CheckError, sarnel.Result.CHECK),
        (("--notice", "1"), "rs485", sarnel.CheckError, sarnel.Result.CHECK),
    ],
)
def test_faulty_card_fails_to_open(start_sim, fault, link, exception, result) -> None:
    sim = start_sim(*STILL, *fault, "--seed", "1", rs485=True)
    with pytest.raises(exception) as raised:
        open_card(sim, link)
    assert raised.value.result == result and strerror(result) in str(raised.value)


@pytest.mark.parametrize(
    "device, exception, result, reason",
    [
        ("/dev/sarnel-no-such-port", sarnel.OpenFailed, sarnel.Result.OPEN, errno.ENOENT),
        ("/dev/null", sarnel.NotSerial, sarnel.Result.NOT_SERIAL, errno.ENOTTY),
    ],
)
def test_device_that_cannot_be_a_card(device, exception, result, reason) -> None:
    with pytest.raises(exception) as raised:
        sarnel.RS485Card(device)
    assert type(raised.value) is exception and raised.value.result == result
    assert str(raised.value) == f"open on rs485:{device}@115200: {strerror(result)} ({os.strerror(reason)})"


# Each refusal of an open says what is wrong, and the limit.
@pytest.mark.parametrize(
    "uri, options, says",
    [
        ("udp:127.0.41.8", {"timeout": 200}, "a timeout of 200 s is above the longest reply wait, 60 s"),
        ("udp:127.0.41.8", {"retries": 101}, "retries must be 0 to 100, not 101"),
        ("tcp:1.2.3.4", {}, 'not a card\'s uri: a card is "udp:ADDRESS[:PORT]" or "rs485:DEVICE[@BAUD]"'),
        ("udp:300.1.1.1", {}, "ADDRESS is dotted-decimal IPv4 (four numbers 0 to 255) or a host name that resolves"),
        ("udp:127.0.41.8:0", {}, "PORT 1 to 65535"),
        ("rs485:/dev/ttyUSB0@fast", {}, "BAUD a number of bits per second"),
    ],
)
def test_an_open_refused_says_why(uri, options, says) -> None:
    with pytest.raises(sarnel.InvalidArgument) as raised:
        sarnel.open(uri, **options)
    assert str(raised.value).startswith(f"open on {uri}: {strerror(sarnel.Result.INVALID)}: ")
    assert says in str(raised.value)


def test_no_reply_with_the_default_time_out_says_it() -> None:
    with pytest.raises(sarnel.NoReply, match=r"^open on udp:\S+: .* \(50 ms\)$"):
        sarnel.open(f"udp:{SILENT_ADDRESS}")


@pytest.mark.parametrize("setting, value, says", [("timeout", 61, "above the longest reply wait, 60 s"),
                                                   ("retries", -1, "retries must be 0 to 100, not -1")])
def test_a_setting_beyond_its_limit_says_it(still_sim, setting, value, says) -> None:
    with open_card(still_sim, "ethernet") as card:
        with pytest.raises(sarnel.InvalidArgument, match=says):
            setattr(card, setting, value)


@pytest.mark.parametrize("call", [lambda c: c.preset("x", 5), lambda c: c.search_reference("z")])
def test_refusal_is_refused(start_sim, call) -> None:
    sim = start_sim(*STILL, "--refuse", "1", "--seed", "1", udp=False, rs485=True)
    with sarnel.RS485Card(sim.rs485) as card:
        with pytest.raises(sarnel.Refused) as raised:
            call(card)
        assert raised.value.result == sarnel.Result.REFUSED
        assert sim.rs485 in str(raised.value)
        card.positions()  # other commands are not refused


@pytest.mark.parametrize(
    "link, missing",
    [("rs485", ("cancel_search", "firmware", "change_ip", "reset")), ("ethernet", ("read_multi", "set_baud"))],
)
def test_commands_of_the_other_link_are_not_offered(still_sim, link, missing) -> None:
    with open_card(still_sim, link) as card:
        for name in missing:
            assert not hasattr(card, name), name


def test_port_gone_is_send_failed(start_sim) -> None:
    sim = start_sim(*STILL, udp=False, rs485=True)
    with sarnel.RS485Card(sim.rs485) as card:
        sim.stop()  # the pseudo-terminal goes with the simulator
        with pytest.raises(sarnel.SendFailed) as raised:
            card.positions()
        assert raised.value.result == sarnel.Result.SEND


def test_one_port_for_one_card(still_sim) -> None:
    with open_card(still_sim, "rs485") as first:
        first.outputs = 0x33
        with pytest.raises(sarnel.Busy):
            open_card(still_sim, "rs485")
        assert first.outputs == 0x33  # still talking to its own card
    with open_card(still_sim, "rs485") as second:  # free again once the first is closed
        assert second.outputs == 0x33


def test_collected_card_frees_its_port(still_sim) -> None:
    card = open_card(still_sim, "rs485")
    del card
    gc.collect()
    with open_card(still_sim, "rs485") as again:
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
    lambda c: sarnel.read_many([c]),
    lambda c: setattr(c, "timeout", 1),
    lambda c: c.set_trace(print),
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


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_card_used_after_fork_says_so(still_sim, link: str) -> None:
    where = repr(still_sim.address) if link == "ethernet" else repr(still_sim.rs485)
    kind = "EthernetCard" if link == "ethernet" else "RS485Card"
    done = subprocess.run(
        [
            sys.executable,
            "-c",
            textwrap.dedent(
                f"""
                import os, sarnel
                card = sarnel.{kind}({where})
                card.positions()
                pid = os.fork()
                if pid == 0:
                    try:
                        card.positions()
                        code = 3
                    except sarnel.Forked as e:
                        code = 0 if "parent" in str(e) else 4
                    card.close()  # frees the child's copy only
                    os._exit(code)
                _, status = os.waitpid(pid, 0)
                print("child", os.waitstatus_to_exitcode(status))
                print("parent", card.positions() is not None)
                """
            ),
        ],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["child", "0", "parent", "True"], done.stdout
