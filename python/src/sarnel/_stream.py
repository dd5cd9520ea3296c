"""Steady ticks for streams: absolute deadlines on the monotonic clock, missed ones skipped."""

import math
import time
import warnings
from typing import Iterator, Optional, Tuple

from . import _checks


def capped(
    rate: object, max_rate: int, duration: Optional[float], samples: Optional[int], what: str, stacklevel: int
) -> Tuple[float, Optional[int]]:
    """The period and number of ticks of a stream at `rate`, at most `max_rate`: a higher rate is
    capped there with a RuntimeWarning (shown at the caller `stacklevel` frames up), since the link
    cannot give it, and then at most max_rate x duration ticks come."""
    wanted = _checks.rate(rate)
    if max_rate <= 0 or wanted <= max_rate:
        return 1.0 / wanted, limit(wanted, duration, samples)
    warnings.warn(
        f"{what}: {wanted:g} samples per second is above the link's max_rate, {max_rate}: capped at {max_rate}",
        RuntimeWarning,
        stacklevel=stacklevel + 1,
    )
    count = limit(max_rate, duration, samples)
    if duration is not None and count is not None:
        count = min(count, math.floor(max_rate * duration + 1e-9))
    return 1.0 / max_rate, count


def limit(rate: float, duration: Optional[float], samples: Optional[int]) -> Optional[int]:
    """The number of ticks for `duration` seconds and/or `samples` samples (None: no end)."""
    n: Optional[int] = None
    if duration is not None:
        n = math.ceil(_checks.seconds(duration, "duration") * rate - 1e-9)
    if samples is not None:
        s = _checks.in_range(samples, 0, 2**63 - 1, "samples")
        n = s if n is None else min(n, s)
    return n


def ticks(period: float, count: Optional[int]) -> Iterator[int]:
    """Yields k at start + k * period for k = 0, 1, ... (count of them, or without end). When the
    caller or a reading runs late past the next deadline, the deadlines missed are skipped, not made
    up in a burst."""
    start = time.monotonic()
    k = 0
    while count is None or k < count:
        now = time.monotonic()
        deadline = start + k * period
        if now - deadline >= period:
            k = math.ceil((now - start) / period)
            if count is not None and k >= count:
                return
            deadline = start + k * period
        if deadline > now:
            time.sleep(deadline - now)
        yield k
        k += 1
