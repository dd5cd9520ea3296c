"""Steady ticks for streams: absolute deadlines on the monotonic clock, missed ones skipped."""

import math
import time
from typing import Iterator, Optional

from . import _checks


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
