# stream(), record() and wait_latch(): steady deadlines, failed readings as None rows, the probe.
import json
import math
import sys
import time
import warnings

import pytest

import sarnel
from conftest import STILL, open_card


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_stream_keeps_its_rate(still_sim, link: str) -> None:
    rate, duration = 10, 1.0
    with open_card(still_sim, link) as card:
        card.preset("y", 42)
        card.write_outputs(0xA5, confirm=True)
        began_unix = time.time()
        began = time.monotonic()
        samples = list(card.stream(rate, duration))
        took = time.monotonic() - began
    assert len(samples) == 10
    for k, s in enumerate(samples):
        assert s.t >= k / rate - 1e-3  # never before its deadline
        assert s.y == 42 and isinstance(s.status, sarnel.Status)
        assert s.outputs == 0xA5 and bin(s.inputs).count("1") == 1  # the simulator's walking input
        assert s.t == pytest.approx(s.time - samples[0].time, abs=1e-6)  # one time base
    assert samples[0].t == 0 and abs(samples[0].time - began_unix) < 1.0
    assert samples[-1].t < (len(samples) - 1) / rate + 0.5  # no drift
    assert took < duration + 2.0


def stream_with_another(card: sarnel.Card, rate: float, duration: float) -> list:
    with sarnel.open(card.uri) as other:
        return list(sarnel.stream_many([card, other], rate, duration))


# A rate the link cannot give is capped at its max_rate, with a warning at the caller: at most
# max_rate x duration rows, from one card or several.
@pytest.mark.parametrize(
    "link, read",
    [
        ("ethernet", lambda card, rate, duration: card.record(rate, duration)),
        ("ethernet", lambda card, rate, duration: list(card.stream(rate, duration))),
        ("rs485", lambda card, rate, duration: card.record(rate, duration)),
        ("ethernet", lambda card, rate, duration: stream_with_another(card, rate, duration)),
    ],
)
def test_a_rate_above_the_links_is_capped_with_a_warning(still_sim, link: str, read) -> None:
    duration = 0.1
    with open_card(still_sim, link) as card:
        with pytest.warns(RuntimeWarning, match=rf"above the link's max_rate, {card.max_rate}: capped") as warned:
            rows = read(card, 1e6, duration)
        assert len(rows) <= card.max_rate * duration
        assert len(rows) > 0
    assert warned[0].filename == __file__


def test_a_rate_within_the_links_is_not_warned_about(still_sim) -> None:
    with open_card(still_sim, "ethernet") as card:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert len(card.record(card.max_rate, samples=3)) == 3


def test_stream_samples_limit_and_no_burst_after_a_slow_consumer(still_sim) -> None:
    with open_card(still_sim, "ethernet") as card:
        stream = card.stream(20, samples=8)
        next(stream)
        time.sleep(0.12)  # the deadlines at 0.05 and 0.10 s pass while the caller is busy
        second = next(stream)
        third = next(stream)
        rest = list(stream)
    assert second.t >= 0.15 - 1e-3  # the missed deadlines were skipped, not made up at once
    assert third.t >= 0.20 - 1e-3
    assert len(rest) <= 5


def test_dropped_readings_are_none_rows(start_sim) -> None:
    sim = start_sim(*STILL, "--drop", "0.4", "--seed", "3")
    with sarnel.EthernetCard(sim.address) as card:
        samples = list(card.stream(5, samples=12))
    assert len(samples) == 12
    failed = [s for s in samples if s.x is None]
    good = [s for s in samples if s.x is not None]
    assert failed and good
    for s in failed:
        assert (s.x, s.y, s.z, s.status, s.inputs, s.outputs) == (None,) * 6
    for s in good:
        assert None not in (s.y, s.z, s.status, s.inputs, s.outputs)
    assert "dropped (fault)" in sim.log()


def test_record_gives_nan_for_failed_rows_and_says_which_are_good(start_sim) -> None:
    numpy = pytest.importorskip("numpy")
    sim = start_sim(*STILL, "--drop", "0.4", "--seed", "3")
    with sarnel.EthernetCard(sim.address) as card:
        data = card.record(5, samples=12)
    values = ("x", "y", "z", "status", "inputs", "outputs")
    assert data.dtype.names == ("t",) + values + ("ok", "time")
    assert all(data.dtype[name] == numpy.float64 for name in ("t",) + values + ("time",))
    assert data.shape == (12,)
    assert data["ok"].any() and not data["ok"].all()
    failed, good = data[~data["ok"]], data[data["ok"]]
    for name in values:
        assert numpy.isnan(failed[name]).all() and not numpy.isnan(good[name]).any()
    assert numpy.all(numpy.diff(data["t"]) > 0) and numpy.all(numpy.diff(data["time"]) > 0)
    assert data["t"][0] == 0 and data["t"][-1] == pytest.approx(data["time"][-1] - data["time"][0], abs=1e-6)


def test_status_is_a_number_with_its_bits() -> None:
    status = sarnel.Status(0x00001012)
    assert status == 0x1012 and json.dumps({"status": status}) == '{"status": 4114}' and str(status) == "4114"
    assert status.probe and status.latched.y and status.found.x and not status.latched_all


@pytest.mark.parametrize(
    "link, away, back, z",
    [
        ("ethernet", lambda sim: sim.pause(), lambda sim: sim.resume(), 9),  # a card silent for a while
        ("rs485", lambda sim: sim.stop(), lambda sim: sim.start(), 0),  # a port pulled, put back, a new card
    ],
)
def test_stream_goes_on_through_a_lost_and_returning_card(start_sim, link, away, back, z) -> None:
    sim = start_sim(*STILL, rs485=True, fresh=True)
    with open_card(sim, link) as card:
        card.preset("z", 9)
        rows = []
        for s in card.stream(20):
            rows.append(s)
            if len(rows) == 5:
                away(sim)
            elif len(rows) == 15:
                back(sim)
            elif len(rows) >= 15 and s.z is not None:
                break
            assert len(rows) < 200, "the card did not come back to the stream"
    assert all(s.z == 9 for s in rows[:5])
    assert any(s.status is None for s in rows[5:15])
    assert rows[-1].z == z and isinstance(rows[-1].status, sarnel.Status)
    assert all(not math.isnan(s.time) and s.t >= 0 for s in rows)


def test_record_without_numpy_says_what_it_needs(still_sim, monkeypatch) -> None:
    monkeypatch.setitem(sys.modules, "numpy", None)  # import numpy now fails
    with open_card(still_sim, "ethernet") as card:
        with pytest.raises(ImportError, match="numpy"):
            card.record(10, samples=2)
        assert len(list(card.stream(50, samples=2))) == 2


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_wait_latch_returns_the_counts_at_the_probe(start_sim, link: str) -> None:
    sim = start_sim("--motion", "still", "--probe-period", "200", rs485=True)
    with open_card(sim, link) as card:
        card.preset("x", 111)
        card.preset("y", -222)
        card.preset("z", 333)
        latch = card.wait_latch(timeout=5.0)
        assert latch is not None
        assert (latch.x, latch.y, latch.z) == (111, -222, 333)
        assert card.status().latched_all
        held = card.wait_latch(timeout=0.0, clear=False)  # the event the card still holds
        assert held is not None and held.x == 111


@pytest.mark.parametrize("poll", [0.005, 1e308])
def test_wait_latch_times_out_with_none(still_sim, poll: float) -> None:
    with open_card(still_sim, "ethernet") as card:
        began = time.monotonic()
        assert card.wait_latch(timeout=0.3, poll=poll) is None
        assert 0.3 <= time.monotonic() - began < 2.3


def test_wait_latch_takes_any_finite_timeout(start_sim) -> None:
    sim = start_sim("--motion", "still", "--probe-period", "200", fresh=True)
    with open_card(sim, "ethernet") as card:
        assert card.wait_latch(1e308, poll=0.01) is not None


def test_wait_latch_does_not_return_a_latch_from_before(start_sim) -> None:
    sim = start_sim("--motion", "still", "--probe-period", "300", fresh=True)
    with open_card(sim, "ethernet") as card:
        assert card.wait_latch(timeout=5.0) is not None  # the card now holds a latch
        card.preset("x", 4242)
        latch = card.wait_latch(timeout=5.0)
        assert latch is not None and latch.x == 4242  # the next press, not the one held


def test_wait_latch_on_a_silent_card_raises(start_sim) -> None:
    sim = start_sim(*STILL, udp=False, rs485=True)
    with sarnel.RS485Card(sim.rs485) as card:
        sim.stop()
        with pytest.raises(sarnel.SendFailed):
            card.wait_latch(timeout=0.2)
