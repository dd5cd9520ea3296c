# stream(), record() and wait_latch(): steady deadlines, failed readings as None rows, the probe.
import sys
import time

import pytest

import sarnel
from conftest import STILL, open_card


@pytest.mark.parametrize("link", ["ethernet", "rs485"])
def test_stream_keeps_its_rate(still_sim, link: str) -> None:
    rate, duration = 10, 1.0
    with open_card(still_sim, link) as card:
        card.preset("y", 42)
        began = time.monotonic()
        samples = list(card.stream(rate, duration))
        took = time.monotonic() - began
    assert len(samples) == 10
    for k, s in enumerate(samples):
        assert s.t >= k / rate - 1e-3  # never before its deadline
        assert s.y == 42 and isinstance(s.status, sarnel.Status)
    assert samples[-1].t < (len(samples) - 1) / rate + 0.5  # no drift
    assert took < duration + 2.0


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
        assert (s.x, s.y, s.z, s.status) == (None, None, None, None)
    for s in good:
        assert s.y is not None and s.z is not None and s.status is not None
    assert "dropped (fault)" in sim.log()


def test_record_gives_a_structured_array_with_failed_rows_marked(start_sim) -> None:
    numpy = pytest.importorskip("numpy")
    sim = start_sim(*STILL, "--drop", "0.4", "--seed", "3")
    with sarnel.EthernetCard(sim.address) as card:
        data = card.record(5, samples=12)
    assert data.dtype.names == ("t", "x", "y", "z", "status", "ok")
    assert data.shape == (12,)
    assert data["ok"].any() and not data["ok"].all()
    failed = data[~data["ok"]]
    assert (failed["x"] == 0).all() and (failed["status"] == 0).all()
    assert numpy.all(numpy.diff(data["t"]) > 0)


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


def test_wait_latch_times_out_with_none(still_sim) -> None:
    with open_card(still_sim, "ethernet") as card:
        began = time.monotonic()
        assert card.wait_latch(timeout=0.3) is None
        assert 0.3 <= time.monotonic() - began < 2.3


def test_wait_latch_on_a_silent_card_raises(start_sim) -> None:
    sim = start_sim(*STILL, udp=False, rs485=True)
    with sarnel.RS485Card(sim.rs485) as card:
        sim.stop()
        with pytest.raises(sarnel.SendFailed):
            card.wait_latch(timeout=0.2)
