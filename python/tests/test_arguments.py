# Bad arguments raise before anything is sent: the simulator's log shows no request for them.
import pytest

import sarnel
from conftest import SILENT_ADDRESS, open_card

BAD_CALLS = [
    (lambda c: c.preset(3, 0), ValueError),
    (lambda c: c.preset(-1, 0), ValueError),
    (lambda c: c.preset("w", 0), ValueError),
    (lambda c: c.preset(1.0, 0), TypeError),
    (lambda c: c.preset(True, 0), TypeError),
    (lambda c: c.preset("x", 2**31), ValueError),
    (lambda c: c.preset("x", -(2**31) - 1), ValueError),
    (lambda c: c.preset("x", 1.5), TypeError),
    (lambda c: c.search_reference(3), ValueError),
    (lambda c: c.set_output(0, True), ValueError),
    (lambda c: c.set_output(9, True), ValueError),
    (lambda c: setattr(c, "outputs", 256), ValueError),
    (lambda c: setattr(c, "outputs", -1), ValueError),
    (lambda c: setattr(c, "lights", (1, 2, 3, 4)), ValueError),
    (lambda c: setattr(c, "lights", (1, 2, 3, 4, 5, 6)), ValueError),
    (lambda c: setattr(c, "lights", (1, 2, 3, 4, 256)), ValueError),
    (lambda c: c.set_trigger_time(1001), ValueError),
    (lambda c: c.set_trigger_time(-1), ValueError),
    (lambda c: c.set_trigger_logic(256), ValueError),
    (lambda c: c.set_trigger_mode(-1), ValueError),
    (lambda c: c.set_led(300), ValueError),
    (lambda c: c.set_ez_logic(0, 256), ValueError),
    (lambda c: c.set_ez_logic(5, 0), ValueError),
    (lambda c: c.wait_latch(-1), ValueError),
    (lambda c: c.wait_latch(1, poll=0), ValueError),
    (lambda c: c.stream(0), ValueError),
    (lambda c: c.stream(float("nan")), ValueError),
    (lambda c: c.stream(10, -1.0), ValueError),
    (lambda c: c.stream(10, samples=-1), ValueError),
    (lambda c: c.record(10), ValueError),
]
ETHERNET_ONLY = [
    (lambda c: c.cancel_search("q"), ValueError),
    (lambda c: c.change_ip("10.0.0.300", "255.255.255.0", "10.0.0.1"), ValueError),
    (lambda c: c.change_ip("10.0.0.3", "mask", "10.0.0.1"), ValueError),
]
RS485_ONLY = [
    (lambda c: c.set_ez_logic(0, 1, 256), ValueError),
    (lambda c: c.set_baud(256), ValueError),
]


@pytest.mark.parametrize("call, error", BAD_CALLS)
def test_bad_argument_sends_nothing(card: sarnel.Card, still_sim, call, error) -> None:
    before = len(still_sim.requests())
    with pytest.raises(error):
        call(card)
    card.positions()  # answered, so anything sent before it is in the log by now
    after = still_sim.requests()[before:]
    assert len(after) == 1 and ("get encoder" in after[0]), after


@pytest.mark.parametrize(
    "link, call, error",
    [("ethernet", c, e) for c, e in ETHERNET_ONLY] + [("rs485", c, e) for c, e in RS485_ONLY],
)
def test_bad_argument_sends_nothing_on_its_link(still_sim, link, call, error) -> None:
    with open_card(still_sim, link) as card:
        before = len(still_sim.requests())
        with pytest.raises(error):
            call(card)
        card.positions()
        assert len(still_sim.requests()[before:]) == 1


@pytest.mark.parametrize("address", ["127.0.5", "127.0.5.256", "card", "", "127.0.5.1 "])
def test_bad_address_is_refused_before_opening(address: str) -> None:
    with pytest.raises(ValueError, match="IPv4"):
        sarnel.EthernetCard(address)
    with pytest.raises(sarnel.NoReply):  # and the link is not left held
        sarnel.EthernetCard(SILENT_ADDRESS)


@pytest.mark.parametrize(
    "options",
    [{"baud": 0}, {"baud": 2**32}, {"data_bits": 4}, {"data_bits": 9}, {"stop_bits": 3}, {"stop_bits": 0}],
)
def test_bad_line_settings_are_refused_before_opening(still_sim, options) -> None:
    with pytest.raises(ValueError):
        sarnel.RS485Card(still_sim.rs485, **options)
    with sarnel.RS485Card(still_sim.rs485) as card:  # the port was not left open
        card.positions()


@pytest.mark.parametrize("stop_bits", [1, 1.5, 2])
def test_line_settings_open(still_sim, stop_bits) -> None:
    with sarnel.RS485Card(still_sim.rs485, 9600, data_bits=7, stop_bits=stop_bits) as card:
        card.positions()
