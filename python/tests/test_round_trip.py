# Every method through the simulated card and back, over both links.
import time

import pytest

import sarnel
from conftest import open_card
from sarnel.testing import CardSim as Simulator


def wait_for(condition, timeout: float = 5.0) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


@pytest.mark.parametrize("bits", [0x00, 0x5A, 0xA5, 0xFF])
def test_outputs_read_back(card: sarnel.Card, bits: int) -> None:
    card.outputs = bits
    assert card.outputs == bits


def test_set_output_switches_one_bit(card: sarnel.Card) -> None:
    card.outputs = 0
    card.set_output(3, True)
    assert card.outputs == 0x04
    card.set_output(8, True)
    assert card.outputs == 0x84
    card.set_output(3, False)
    assert card.outputs == 0x80


@pytest.mark.parametrize("levels", [(10, 20, 30, 40, 50), (0, 255, 1, 128, 7)])
def test_lights_read_back(card: sarnel.Card, levels) -> None:
    card.lights = levels
    assert card.lights == levels


@pytest.mark.parametrize(
    "axis, count, expected",
    [
        ("x", 1000, (1000, None, None)),
        (1, -1, (None, -1, None)),
        ("Z", 2**31 - 1, (None, None, 2**31 - 1)),
        (0, -(2**31), (-(2**31), None, None)),
    ],
)
def test_preset_reads_back_as_position(card: sarnel.Card, axis, count, expected) -> None:
    card.preset(axis, count)
    counts = card.positions()
    assert isinstance(counts, sarnel.Counts)
    for got, want in zip(counts, expected):
        if want is not None:
            assert got == want


def test_inputs_are_the_walking_bit(card: sarnel.Card) -> None:
    bits = card.inputs
    assert 0 < bits <= 0x8000 and bits & (bits - 1) == 0


def test_reference_search_shows_in_status_then_finds_its_mark(card: sarnel.Card) -> None:
    card.search_reference("y")
    status = card.status()
    assert status.searching == (False, True, False)
    assert status.word & sarnel.STATUS_SEARCHING_Y
    assert wait_for(lambda: card.status().found.y)
    assert not card.status().searching.y


def test_search_of_all_axes(card: sarnel.Card) -> None:
    card.search_reference()
    assert card.status().searching == (True, True, True)
    assert wait_for(lambda: card.status().found == (True, True, True))


def test_latch_without_probe_event(card: sarnel.Card) -> None:
    card.reset_latch()
    status = card.status()
    assert not status.latched_all and not status.probe
    latch = card.latch()
    assert isinstance(latch, sarnel.Latch) and len(latch.extra) == 3


def test_ethernet_cancel_search(still_sim: Simulator) -> None:
    with sarnel.EthernetCard(still_sim.address) as card:
        card.search_reference("x")
        card.cancel_search("x")
        assert not card.status().searching.x
        card.search_reference()
        card.cancel_search()
        assert card.status().searching == (False, False, False)


def test_ethernet_firmware(still_sim: Simulator) -> None:
    with sarnel.EthernetCard(still_sim.address) as card:
        assert card.firmware == sarnel.Firmware(0x34, 0x56)
        assert str(card.firmware) == "ARM 3.4, FPGA 5.6"


@pytest.mark.parametrize("byte, text", [(0x12, "1.2"), (0x1A, "1.10"), (0xA0, "10.0"), (0xFF, "15.15")])
def test_firmware_text_is_the_librarys(byte: int, text: str) -> None:
    assert sarnel.Firmware.text(byte) == text


@pytest.mark.parametrize("byte", [-1, 256])
def test_firmware_text_of_no_byte_is_refused(byte: int) -> None:
    with pytest.raises(ValueError, match=str(byte)):
        sarnel.Firmware.text(byte)


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_one_light_leaves_the_others(still_sim: Simulator, link: str) -> None:
    card_class, where = (
        (sarnel.EthernetCard, still_sim.address) if link == "ethernet" else (sarnel.RS485Card, still_sim.rs485)
    )
    with card_class(where) as card:
        card.lights = (1, 2, 3, 4, 5)
        card.set_light(4, 250)
        assert card.lights == (1, 2, 3, 250, 5)
        with pytest.raises(ValueError):
            card.set_light(1, 256)
        with pytest.raises(sarnel.InvalidArgument):
            card.set_light(6, 1)


def test_ethernet_reset_brings_the_card_to_power_on(still_sim: Simulator) -> None:
    with sarnel.EthernetCard(still_sim.address) as card:
        card.outputs = 0x0F
        card.lights = (1, 2, 3, 4, 5)
        card.preset("x", 77)
        card.reset()
        assert card.outputs == 0
        assert card.lights == (0, 0, 0, 0, 0)
        assert card.positions().x == 0


def test_rs485_read_multi(still_sim: Simulator) -> None:
    with sarnel.RS485Card(still_sim.rs485) as card:
        card.outputs = 0x81
        card.lights = (9, 8, 7, 6, 5)
        multi = card.read_multi()
        assert multi.outputs == 0x81
        assert multi.lights == (9, 8, 7, 6, 5)
        assert multi.status.word == card.status().word
        assert multi.inputs & (multi.inputs - 1) == 0 and multi.inputs


# Commands the card only records: the simulator's log shows what arrived.
ETHERNET_SETTINGS = [
    (lambda c: c.set_trigger_logic(1), "0x05 set trigger logic: logic 1"),
    (lambda c: c.set_trigger_time(500), "0x0C set trigger time: 500 ms"),
    (lambda c: c.set_trigger_time(1000), "0x0C set trigger time: 1000 ms"),
    (lambda c: c.set_trigger_mode(2), "0x21 set trigger mode: mode 2"),
    (lambda c: c.set_led(1), "0x0E set LED: mode 1"),
    (lambda c: c.set_ez_logic("z", 1), "0x06 set EZ logic: axis 2 logic 1"),
    (lambda c: c.reset_latch(), "0x08 reset latch flag"),
    (
        lambda c: c.change_ip("10.1.2.3", "255.255.255.0", "10.1.2.1"),
        "0x20 change IP: ip 10.1.2.3 mask 255.255.255.0 gateway 10.1.2.1",
    ),
]
RS485_SETTINGS = [
    (lambda c: c.set_trigger_logic(1), "0xB3 set trigger logic: logic 1"),
    (lambda c: c.set_trigger_time(500), "0xB4 set trigger time: 500 ms"),
    (lambda c: c.set_trigger_mode(2), "0xB6 set trigger mode: mode 2"),
    (lambda c: c.set_led(1), "0xB5 set LED: mode 1"),
    (lambda c: c.set_ez_logic("z", 1, 3), "0xA3 set EZ logic: axis 2 first 1 second 3"),
    (lambda c: c.set_baud(4), "0xF1 set baud: rate code 4"),
    (lambda c: c.init(), "0xF0 init card"),
    (lambda c: c.reset_latch(), "0xB1 reset latch flag"),
]


@pytest.mark.parametrize(
    "link, call, logged",
    [("ethernet", call, logged) for call, logged in ETHERNET_SETTINGS]
    + [("rs485", call, logged) for call, logged in RS485_SETTINGS],
)
def test_settings_arrive_as_sent(still_sim: Simulator, link: str, call, logged: str) -> None:
    with open_card(still_sim, link) as card:
        call(card)
        card.positions()  # answered after the setting, so the setting is in the log by now
        requests = still_sim.requests()
        assert logged in requests[-2], requests[-3:]
