# Bad arguments raise before anything is sent: the simulator's log shows no request for them.
import numpy
import pytest

import sarnel
from conftest import SILENT_ADDRESS, open_card, requests_after_a_read

INF = float("inf")

BAD_CALLS = [
    (lambda c: c.preset(3, 0), ValueError),
    (lambda c: c.preset(-1, 0), ValueError),
    (lambda c: c.preset("w", 0), ValueError),
    (lambda c: c.preset(1.0, 0), TypeError),
    (lambda c: c.preset(True, 0), TypeError),
    (lambda c: c.preset(2**40, 0), ValueError),  # would be axis 0 once cut to a C int
    (lambda c: c.preset("x", 2**31), ValueError),
    (lambda c: c.preset("x", -(2**31) - 1), ValueError),
    (lambda c: c.preset("x", 1.5), TypeError),
    (lambda c: c.preset("x", numpy.float64(5)), TypeError),
    (lambda c: c.search_reference(4), ValueError),
    (lambda c: c.set_output(0, True), ValueError),
    (lambda c: c.set_output(9, True), ValueError),
    (lambda c: c.set_output(2**32 + 3, True), ValueError),
    (lambda c: c.set_output(3, "off"), TypeError),  # text is no level: "off" must not switch on
    (lambda c: c.set_output(3, "on"), TypeError),
    (lambda c: c.set_output(3, None), TypeError),
    (lambda c: c.set_output(3, 2), ValueError),
    (lambda c: c.set_output(3, 0.0), TypeError),
    (lambda c: setattr(c, "outputs", 256), ValueError),
    (lambda c: setattr(c, "outputs", -1), ValueError),
    (lambda c: setattr(c, "outputs", "1"), TypeError),
    (lambda c: setattr(c, "lights", (1, 2, 3, 4)), ValueError),
    (lambda c: setattr(c, "lights", (1, 2, 3, 4, 5, 6)), ValueError),
    (lambda c: setattr(c, "lights", (1, 2, 3, 4, 256)), ValueError),
    (lambda c: setattr(c, "lights", (1, 2, 3, 4, 5.0)), TypeError),
    (lambda c: setattr(c, "lights", "abcde"), TypeError),
    (lambda c: setattr(c, "lights", numpy.array([1.0, 2, 3, 4, 5])), TypeError),
    (lambda c: c.set_trigger_time(1001), ValueError),
    (lambda c: c.set_trigger_time(-1), ValueError),
    (lambda c: c.set_trigger_logic(256), ValueError),
    (lambda c: c.set_trigger_mode(-1), ValueError),
    (lambda c: c.set_led(300), ValueError),
    (lambda c: c.set_ez_logic(5, 0), ValueError),
    (lambda c: c.take_probe_event(-1), ValueError),
    (lambda c: c.wait_latch(-1), ValueError),
    (lambda c: c.wait_latch(1, poll=0), ValueError),
    (lambda c: c.wait_latch(INF), ValueError),
    (lambda c: c.wait_latch(1, poll=INF), ValueError),  # refused before the latch is re-armed
    (lambda c: c.wait_latch(1, poll=float("nan")), ValueError),
    (lambda c: c.wait_latch("1"), TypeError),
    (lambda c: c.stream(0), ValueError),
    (lambda c: c.stream(float("nan")), ValueError),
    (lambda c: c.stream(10, -1.0), ValueError),
    (lambda c: c.stream(10, samples=-1), ValueError),
    (lambda c: c.record(10), ValueError),
    (lambda c: setattr(c, "timeout", 0), ValueError),
    (lambda c: setattr(c, "timeout", -1), ValueError),
    (lambda c: setattr(c, "timeout", 61), ValueError),
    (lambda c: setattr(c, "retries", -1), ValueError),
    (lambda c: setattr(c, "retries", 101), ValueError),
]
ETHERNET_ONLY = [
    (lambda c: c.cancel_search("q"), ValueError),
    (lambda c: c.set_ez_logic(0, 256), ValueError),
    (lambda c: c.change_ip("10.0.0.300", "255.255.255.0", "10.0.0.1"), ValueError),
    (lambda c: c.change_ip("10.0.0.3", "mask", "10.0.0.1"), ValueError),
    # settings that would leave the card unreachable: the library's network check refuses them
    (lambda c: c.change_ip("0.0.0.0", "0.0.0.0", "0.0.0.0"), sarnel.InvalidArgument),
    (lambda c: c.change_ip("10.0.0.3", "255.0.255.0", "10.0.0.1"), sarnel.InvalidArgument),
    (lambda c: c.change_ip("10.0.0.255", "255.255.255.0", "10.0.0.1"), sarnel.InvalidArgument),
    (lambda c: c.change_ip("10.0.0.0", "255.255.255.0", "10.0.0.1"), sarnel.InvalidArgument),
    (lambda c: c.change_ip("224.0.0.5", "255.255.255.0", "224.0.0.1"), sarnel.InvalidArgument),
    (lambda c: c.change_ip("255.255.255.255", "255.255.255.0", "10.0.0.1"), sarnel.InvalidArgument),
    (lambda c: c.change_ip("10.0.0.3", "255.255.255.0", "10.0.1.1"), sarnel.InvalidArgument),
    (lambda c: c.change_ip("10.0.0.3", "255.255.255.0", "10.0.0.255"), sarnel.InvalidArgument),
]
RS485_ONLY = [
    (lambda c: c.set_baud(256), ValueError),
    (lambda c: c.set_ez_logic(0, 1, 2**32), ValueError),
]


@pytest.mark.parametrize("call, error", BAD_CALLS)
def test_bad_argument_sends_nothing(card: sarnel.Card, still_sim, call, error) -> None:
    before = len(still_sim.requests())
    with pytest.raises(error):
        call(card)
    assert requests_after_a_read(still_sim, card, before) == []


@pytest.mark.parametrize(
    "link, call, error",
    [("ethernet", c, e) for c, e in ETHERNET_ONLY] + [("rs485", c, e) for c, e in RS485_ONLY],
)
def test_bad_argument_sends_nothing_on_its_link(still_sim, link, call, error) -> None:
    with open_card(still_sim, link) as card:
        before = len(still_sim.requests())
        with pytest.raises(error):
            call(card)
        assert requests_after_a_read(still_sim, card, before) == []


@pytest.mark.parametrize(
    "call, logged",
    [
        (lambda c: c.preset("y", numpy.int64(5)), "axis 1 count 5"),
        (lambda c: c.preset(numpy.uint8(2), numpy.int32(-7)), "axis 2 count -7"),
        (lambda c: c.set_output(numpy.int16(3), numpy.True_), "output 3"),
        (lambda c: setattr(c, "outputs", numpy.uint8(0x81)), "0x81"),
        (lambda c: setattr(c, "lights", numpy.array([1, 2, 3, 4, 5], dtype=numpy.uint8)), "1 2 3 4 5"),
        (lambda c: c.set_trigger_time(numpy.int64(250)), "250 ms"),
    ],
)
def test_numpy_integers_are_integers(card: sarnel.Card, still_sim, call, logged: str) -> None:
    before = len(still_sim.requests())
    call(card)
    sent = requests_after_a_read(still_sim, card, before)
    assert len(sent) == 1 and logged in sent[0], sent


@pytest.mark.parametrize("on, bit", [(False, 0), (0, 0), (numpy.False_, 0), (True, 1), (1, 1), (numpy.int8(1), 1)])
def test_output_levels(card: sarnel.Card, on, bit: int) -> None:
    card.outputs = 0
    card.set_output(3, not bit)
    card.set_output(3, on)
    assert card.outputs == bit << 2


@pytest.mark.parametrize("address", ["", "127.0.41.256", "300.1.1.1", "1.2.3.4.5", "127.0.41.1:0", "127.0.41.1:65536"])
def test_bad_address_is_refused_before_opening(address: str) -> None:
    with pytest.raises(sarnel.InvalidArgument) as raised:
        sarnel.EthernetCard(address)
    assert isinstance(raised.value, ValueError) and raised.value.result == sarnel.Result.INVALID
    with pytest.raises(sarnel.NoReply):
        sarnel.EthernetCard(SILENT_ADDRESS)


@pytest.mark.parametrize(
    "uri, error",
    [
        ("udp:", ValueError),
        ("tcp:127.0.41.1", ValueError),
        ("127.0.41.1", ValueError),
        ("rs485:", ValueError),
        ("rs485:/dev/null@0", ValueError),
        ("udp:127.0.41.1\0:4000", ValueError),
        (b"udp:127.0.41.1", TypeError),
        (None, TypeError),
    ],
)
def test_bad_uri_is_refused(uri, error) -> None:
    with pytest.raises(error):
        sarnel.open(uri)


@pytest.mark.parametrize(
    "options",
    [{"baud": 0}, {"baud": 2**32}, {"data_bits": 7}, {"stop_bits": 2}, {"stop_bits": 1.5}, {"init": False}],
)
def test_bad_line_settings_are_refused_before_opening(still_sim, options) -> None:
    with pytest.raises(ValueError):
        sarnel.RS485Card(still_sim.rs485, **options)
    with sarnel.RS485Card(still_sim.rs485) as card:  # the port was not left open
        card.positions()


def test_line_settings_open(still_sim) -> None:
    with sarnel.RS485Card(still_sim.rs485, 9600, data_bits=8, stop_bits=1) as card:
        card.positions()
