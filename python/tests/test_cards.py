# Cards by uri, their time-out and retries, and several cards of both links in one process.
import pytest

import sarnel
from conftest import STILL


@pytest.mark.parametrize(
    "uri_of, kind",
    [
        (lambda sim: f"udp:{sim.address}", sarnel.EthernetCard),
        (lambda sim: f"udp:{sim.address}:4000", sarnel.EthernetCard),
        (lambda sim: f"rs485:{sim.rs485}", sarnel.RS485Card),
        (lambda sim: f"rs485:{sim.rs485}@57600", sarnel.RS485Card),
    ],
)
def test_open_gives_the_card_of_its_link(start_sim, uri_of, kind) -> None:
    sim = start_sim(*STILL, rs485=True, fresh=True)
    uri = uri_of(sim)
    with sarnel.open(uri) as card:
        assert type(card) is kind and card.uri == uri and repr(card) == f"<{kind.__name__} {uri}>"
        card.outputs = 0x42
        assert card.outputs == 0x42 and card.max_rate > 0


@pytest.mark.parametrize(
    "faults, options",
    [
        (("--delay", "80"), {"timeout": 0.3}),  # a card 80 ms away
        (("--drop", "0.3", "--seed", "7"), {"retries": 8}),  # a 30 % lossy link
    ],
)
def test_slow_or_lossy_card_works_with_timeout_or_retries(start_sim, faults, options) -> None:
    sim = start_sim(*STILL, *faults, fresh=True)
    with pytest.raises(sarnel.NoReply):  # with the defaults it does not
        with sarnel.open(f"udp:{sim.address}") as card:
            for _ in range(20):
                card.positions()
    with sarnel.open(f"udp:{sim.address}", **options) as card:
        assert card.timeout == options.get("timeout", 0.05) and card.retries == options.get("retries", 0)
        card.write_outputs(0x17, confirm=True)  # read back, written again if lost
        assert all(card.outputs == 0x17 for _ in range(20))


def test_timeout_and_retries_can_change(still_sim) -> None:
    with sarnel.open(f"udp:{still_sim.address}") as card:
        assert card.timeout == 0.05
        card.timeout, card.retries = 0.25, 3
        assert (card.timeout, card.retries) == (0.25, 3)
        card.timeout = None
        assert card.timeout == 0.05


def test_no_reply_says_how_long_it_waited(start_sim) -> None:
    sim = start_sim(*STILL, "--drop", "1", fresh=True)
    with pytest.raises(sarnel.NoReply, match=r"open on udp:\S+: .* \(120 ms, 2 retries\)"):
        sarnel.open(f"udp:{sim.address}", timeout=0.12, retries=2)


def test_sample_holds_what_the_single_reads_give(card) -> None:
    card.preset("x", -123456)
    card.write_outputs(0x5A, confirm=True)
    r = card.sample()
    assert r.ok and (r.x, r.outputs) == (-123456, 0x5A)
    assert r.status == card.status() and bin(r.inputs).count("1") == 1  # the simulator's walking input
    assert r.time <= r.reply_time < r.time + 1


@pytest.fixture
def four_cards(start_sim):
    """Two simulators, each with both links: two Ethernet and two RS485 cards, each its own state."""
    sims = [start_sim(*STILL, rs485=True, fresh=True) for _ in range(2)]
    cards = [sarnel.open(f"udp:{s.address}") for s in sims] + [sarnel.open(f"rs485:{s.rs485}") for s in sims[::-1]]
    yield cards
    for c in cards:
        c.close()


def test_several_cards_of_both_links_in_one_process(four_cards) -> None:
    a, b, c, d = four_cards  # c is the second simulator over RS485, d the first
    a.preset("x", 100)
    b.preset("x", 200)
    assert [card.positions().x for card in four_cards] == [100, 200, 200, 100]
    c.outputs = 0x0F
    assert (a.outputs, b.outputs, d.outputs) == (0, 0x0F, 0)


def test_read_many_reads_every_card(four_cards) -> None:
    for i, card in enumerate(four_cards[:2]):
        card.preset("z", -i - 1)
        card.write_outputs(0x30 + i, confirm=True)
    readings = sarnel.read_many(four_cards)
    assert [r.z for r in readings] == [-1, -2, -2, -1]
    assert [r.outputs for r in readings] == [0x30, 0x31, 0x31, 0x30]
    for r in readings:
        assert r.ok and isinstance(r.status, sarnel.Status) and r.time <= r.reply_time < r.time + 1
        assert bin(r.inputs).count("1") == 1  # the simulator's walking input


def test_read_many_keeps_each_card_s_failure_its_own(four_cards, start_sim) -> None:
    silent = start_sim(*STILL, fresh=True)
    lost = sarnel.open(f"udp:{silent.address}", timeout=0.1)
    try:
        silent.pause()
        readings = sarnel.read_many([four_cards[0], lost, four_cards[2], four_cards[0]])
    finally:
        silent.resume()
        lost.close()
    assert readings[0].ok and readings[2].ok
    assert isinstance(readings[1].error, sarnel.NoReply)
    assert set(readings[1][:-1]) == {None}  # every value and time
    assert isinstance(readings[3].error, sarnel.InvalidArgument)  # the same card twice


def test_stream_many_yields_a_row_of_samples_per_tick(four_cards) -> None:
    rows = list(sarnel.stream_many(four_cards, 20, samples=5))
    assert len(rows) == 5 and all(len(row) == 4 for row in rows)
    assert min(s.t for s in rows[0]) == 0
    for row in rows:
        assert all(isinstance(s.status, sarnel.Status) for s in row)
        assert max(s.time for s in row) - min(s.time for s in row) < 0.5
