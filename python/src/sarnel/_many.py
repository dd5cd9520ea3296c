"""Several cards read together: read_many() over sarnel_read_many, and streams of several cards."""

import ctypes
import time
from typing import Iterable, Iterator, List, Optional, Sequence, Tuple

from . import _stream
from ._prototypes import ManyEntry
from .card import LINK_FAILURES, Card, empty_row, reading, sample_row
from .errors import LinkClosed, Result
from .values import Reading, Sample


def _cards(cards: Iterable[Card]) -> List[Card]:
    listed = list(cards)
    for c in listed:
        if not isinstance(c, Card):
            raise TypeError(f"read_many() takes cards, not {type(c).__name__}")
    return listed


def _read(cards: Sequence[Card], entries: "ctypes.Array[ManyEntry]") -> List[int]:
    """One sarnel_read_many over `cards`; the results, the entries filled in."""
    entered: List[Card] = []
    try:
        for i, card in enumerate(cards):
            pointer = card._handle.enter()
            if pointer is None:
                raise LinkClosed(f"read many on {card.uri}: the card object is closed", card=card.uri)
            entered.append(card)
            entries[i].card = pointer
        cards[0]._lib.sarnel_read_many(entries, len(cards))
    finally:
        for card in entered:
            card._handle.leave()
    return [entries[i].result for i in range(len(cards))]


def read_many(cards: Iterable[Card]) -> List[Reading]:
    """Reads a sample of every card at once (all requests out before any reply is awaited, each
    card with its own time-out and retries). One Reading per card, in order; a card that failed
    has its exception in `error` and None elsewhere. A card given twice fails in its second place."""
    listed = _cards(cards)
    if not listed:
        return []
    entries = (ManyEntry * len(listed))()
    results = _read(listed, entries)
    return [
        reading(entries[i].sample) if r == Result.OK else _failed(listed[i]._failure("read sample", r))
        for i, r in enumerate(results)
    ]


def _failed(error: Exception) -> Reading:
    return Reading(None, None, None, None, None, None, None, None, error)


def stream_many(
    cards: Iterable[Card], rate: float, duration: Optional[float] = None, *, samples: Optional[int] = None
) -> Iterator[Tuple[Sample, ...]]:
    """As Card.stream() for several cards read together at each tick: yields one tuple of
    Samples per tick, in the cards' order, their t from the stream's first request. A card that
    fails gives its empty row and the others go on."""
    listed = _cards(cards)
    if not listed:
        raise ValueError("stream_many() needs at least one card")
    # The slowest link's rate: every card is read at each tick.
    period, count = _stream.capped(rate, min(card.max_rate for card in listed), duration, samples, "stream_many", 2)
    return _stream_many(listed, period, count)


def _stream_many(cards: List[Card], period: float, count: Optional[int]) -> Iterator[Tuple[Sample, ...]]:
    entries = (ManyEntry * len(cards))()
    first: Optional[int] = None
    for _ in _stream.ticks(period, count):
        attempt = time.time_ns()
        results = _read(cards, entries)
        if first is None:
            good = [entries[i].sample.request_ns for i, r in enumerate(results) if r == Result.OK]
            first = min(good) if good else attempt
        row = []
        for i, r in enumerate(results):
            if r == Result.OK:
                row.append(sample_row(entries[i].sample, first))
            else:
                error = cards[i]._failure("read sample", r)
                if not isinstance(error, LINK_FAILURES):
                    raise error
                row.append(empty_row(attempt, first))
        yield tuple(row)
