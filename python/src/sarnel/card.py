"""What both kinds of card object share: the locked call, closing, waiting for the probe, streams."""

import math
import time
from typing import TYPE_CHECKING, Any, Callable, Iterator, List, Optional, Sequence, Tuple

from . import _checks
from ._checks import Axis
from ._links import Link
from .errors import CheckError, LinkClosed, NoReply
from .values import Counts, Latch, Sample, Status

if TYPE_CHECKING:
    import weakref

    import numpy

# Structured dtype of Card.record(): one row per sample; ok is False for a failed reading (its
# counts and status are then 0).
RECORD_DTYPE = [("t", "<f8"), ("x", "<i4"), ("y", "<i4"), ("z", "<i4"), ("status", "<u4"), ("ok", "?")]


class Card:
    """Base of EthernetCard and RS485Card. Not opened directly.

    Every method sends its request at once and returns when the card answered (or the link gave
    up: 50 ms over Ethernet, about 105 ms over RS485). Failures raise a SarnelError subclass.
    Calls from several threads on one card object are serialised.
    """

    _link: Link
    _name: str
    _finalizer: "weakref.finalize"

    # ---- the link

    def _locked(self, action: str, function: Callable[..., int], *arguments: Any) -> int:
        with self._link.lock:
            if not self._finalizer.alive:
                raise LinkClosed(
                    f"{action} ({function.__name__}) on {self._name}: the card object is closed",
                    action=action,
                    card=self._name,
                )
            return function(*arguments)

    def close(self) -> None:
        """Ends the link. Closing again does nothing; any other call afterwards raises LinkClosed."""
        self._finalizer()

    @property
    def closed(self) -> bool:
        return not self._finalizer.alive

    def __enter__(self) -> "Card":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self._name}{' (closed)' if self.closed else ''}>"

    # ---- what each link does its own way

    def positions(self) -> Counts:
        """The three counts."""
        raise NotImplementedError

    def preset(self, axis: Axis, count: int) -> None:
        """Sets the counter of `axis` ("x"/"y"/"z" or 0-2) to `count` (signed 32-bit)."""
        raise NotImplementedError

    def status(self) -> Status:
        """The status word, decoded."""
        raise NotImplementedError

    def latch(self) -> Latch:
        """The counts latched by the last probe event and the card's three further values."""
        raise NotImplementedError

    def reset_latch(self) -> None:
        """Clears the latch flags, so that the next probe event latches again."""
        raise NotImplementedError

    def search_reference(self, axis: Optional[Axis] = None) -> None:
        """Starts the reference-mark search of `axis`, or of all three axes for None."""
        raise NotImplementedError

    def set_trigger_logic(self, logic: int) -> None:
        """The probe's active level byte, passed to the card unchanged (0 to 255)."""
        raise NotImplementedError

    def set_trigger_time(self, milliseconds: int) -> None:
        """The probe debounce time, 0 to 1000 ms."""
        raise NotImplementedError

    def set_trigger_mode(self, mode: int) -> None:
        """The trigger mode byte (0 to 255)."""
        raise NotImplementedError

    def set_led(self, mode: int) -> None:
        """The probe LED mode byte (0 to 255)."""
        raise NotImplementedError

    def set_output(self, output: int, on: bool) -> None:
        """Switches output 1 to 8 on or off."""
        raise NotImplementedError

    def _read_outputs(self) -> int:
        raise NotImplementedError

    def _write_outputs(self, bits: int) -> None:
        raise NotImplementedError

    def _read_inputs(self) -> int:
        raise NotImplementedError

    def _read_lights(self) -> Tuple[int, int, int, int, int]:
        raise NotImplementedError

    def _write_lights(self, levels: Tuple[int, int, int, int, int]) -> None:
        raise NotImplementedError

    # ---- properties over them

    @property
    def outputs(self) -> int:
        """The eight outputs as one byte: bit k is output k+1."""
        return self._read_outputs()

    @outputs.setter
    def outputs(self, bits: int) -> None:
        self._write_outputs(_checks.byte(bits, "outputs"))

    @property
    def inputs(self) -> int:
        """The 16 inputs as one word: bit k is input k+1."""
        return self._read_inputs()

    @property
    def lights(self) -> Tuple[int, int, int, int, int]:
        """The five light levels (0 to 255), channel 1 first."""
        return self._read_lights()

    @lights.setter
    def lights(self, levels: Sequence[int]) -> None:
        self._write_lights(_checks.levels(levels))

    # ---- built on the above

    def wait_latch(self, timeout: float, *, poll: float = 0.005, clear: bool = True) -> Optional[Latch]:
        """Waits at most `timeout` seconds for a probe event (all three counts latched) and returns
        its Latch, or None when none came.

        With `clear` (the default) the latch flags are cleared first, so only a new event counts;
        with clear=False an event the card already holds is returned at once. The status is read
        every `poll` seconds; a read that fails is tried again until the time is up, and if none
        succeeded at all the last error is raised.
        """
        timeout = _checks.positive_seconds(timeout, "timeout")
        poll = _checks.positive_seconds(poll, "poll", allow_zero=False)
        deadline = time.monotonic() + timeout
        if clear:
            self.reset_latch()
        failure: Optional[Exception] = None
        answered = False
        while True:
            try:
                status = self.status()
            except (NoReply, CheckError) as e:
                failure = e
            else:
                answered = True
                if status.latched_all:
                    return self.latch()
            left = deadline - time.monotonic()
            if left <= 0:
                break
            time.sleep(min(poll, left))
        if not answered and failure is not None:
            raise failure
        return None

    def _reading(self) -> Tuple[Counts, Status]:
        return self.positions(), self.status()

    def stream(self, rate: float, duration: Optional[float] = None, *, samples: Optional[int] = None) -> Iterator[Sample]:
        """Yields a Sample `rate` times a second, for `duration` seconds and/or `samples` samples
        (whichever ends first; neither: until the caller stops).

        Sample k is taken at k / rate seconds after the start (absolute deadlines, so the rate
        does not drift); its t is the time of its reading. A reading that fails for want of a
        reply (NoReply, CheckError) gives a sample whose x, y, z and status are None, and the
        stream goes on. When a reading or the caller runs late past the next deadline, the
        deadlines missed are skipped, not made up in a burst.
        """
        period = 1.0 / _checks.rate(rate)
        limit: Optional[int] = None
        if duration is not None:
            limit = math.ceil(_checks.positive_seconds(duration, "duration") * rate - 1e-9)
        if samples is not None:
            n = _checks.in_range(samples, 0, 2**63 - 1, "samples")
            limit = n if limit is None else min(limit, n)
        return self._stream(period, limit)

    def _stream(self, period: float, limit: Optional[int]) -> Iterator[Sample]:
        start = time.monotonic()
        k = 0
        while limit is None or k < limit:
            now = time.monotonic()
            deadline = start + k * period
            if now - deadline >= period:
                k = math.ceil((now - start) / period)
                if limit is not None and k >= limit:
                    return
                deadline = start + k * period
            if deadline > now:
                time.sleep(deadline - now)
            t = time.monotonic() - start
            try:
                counts, status = self._reading()
            except (NoReply, CheckError):
                yield Sample(t, None, None, None, None)
            else:
                yield Sample(t, counts.x, counts.y, counts.z, status)
            k += 1

    def record(self, rate: float, duration: Optional[float] = None, *, samples: Optional[int] = None) -> "numpy.ndarray":
        """stream() gathered into a numpy structured array with the fields t, x, y, z, status
        and ok (False for a failed reading, whose other fields are then 0). Needs numpy."""
        if duration is None and samples is None:
            raise ValueError("record() needs a duration or a number of samples")
        try:
            import numpy
        except ImportError as e:
            raise ImportError("Card.record() needs numpy (Debian: python3-numpy); stream() works without it") from e
        rows: List[Tuple[float, int, int, int, int, bool]] = []
        for s in self.stream(rate, duration, samples=samples):
            if s.status is None:
                rows.append((s.t, 0, 0, 0, 0, False))
            else:
                rows.append((s.t, s.x, s.y, s.z, s.status.word, True))  # type: ignore[arg-type]
        return numpy.array(rows, dtype=RECORD_DTYPE)
