"""The card object over the card API: opening, the one way every call is made, the shared commands."""

import abc
import contextlib
import ctypes
import os
import time
import weakref
from typing import TYPE_CHECKING, Any, Callable, ClassVar, Iterator, List, Optional, Sequence, Tuple, Type, TypeVar

from . import _checks, _stream
from ._checks import Axis
from ._handle import Handle
from ._library import library, strerror
from ._prototypes import LINK_RS485, LINK_UDP, Options, SampleRecord
from ._trace import CaptureSink, FrameCallback, Tracer
from .errors import (
    EXCEPTIONS,
    Busy,
    CheckError,
    InvalidArgument,
    LinkClosed,
    NoReply,
    OpenFailed,
    Result,
    SarnelError,
    SendFailed,
    Unconfirmed,
    result_of,
)
from .values import Counts, Latch, Reading, Sample, Status

if TYPE_CHECKING:
    import numpy

AXIS_ALL = 3

# Failures of a link that may come back (a card silent for a while, a port pulled and put back):
# a stream yields an empty row for them and goes on.
LINK_FAILURES = (NoReply, CheckError, SendFailed, OpenFailed, Busy)

# Structured dtype of Card.record(): one row per sample. The value columns are float64, NaN in a
# failed row; ok says which rows hold a reading.
RECORD_DTYPE = [
    ("t", "<f8"),
    ("x", "<f8"),
    ("y", "<f8"),
    ("z", "<f8"),
    ("status", "<f8"),
    ("inputs", "<f8"),
    ("outputs", "<f8"),
    ("ok", "?"),
    ("time", "<f8"),
]

_I32x3 = ctypes.c_int32 * 3
_I32x6 = ctypes.c_int32 * 6
_U8x4 = ctypes.c_uint8 * 4
_U8x5 = ctypes.c_uint8 * 5

C = TypeVar("C", bound="Card")


def failure(action: str, uri: str, result: int, detail: str = "") -> SarnelError:
    """The exception for a card API result, with sarnel_strerror's text and what was being done."""
    kind = EXCEPTIONS.get(result, SarnelError)
    text = strerror(result)
    if result == Result.FORKED:
        text += "; open the card again in this process"
    return kind(f"{action} on {uri}: {text}{detail}", action=action, card=uri, result=result_of(result))


def _uri_bytes(uri: object) -> bytes:
    if not isinstance(uri, str):
        raise TypeError(f'a card is named by a uri text ("udp:ADDRESS[:PORT]", "rs485:DEVICE[@BAUD]"), not {uri!r}')
    encoded = os.fsencode(uri)
    if b"\0" in encoded:
        raise ValueError(f"a card uri holds no NUL character: {uri!r}")
    return encoded


def _open_pointer(uri: str, timeout: Optional[float], retries: int, trace: Optional[FrameCallback]):
    """sarnel_open_with under the given options: (library, pointer, tracer)."""
    encoded = _uri_bytes(uri)
    options = Options()
    options.size = ctypes.sizeof(Options)
    options.timeout_ms = 0 if timeout is None else _checks.milliseconds(timeout, "timeout")
    options.retries = _checks.c_int(retries, "retries")
    tracer = Tracer(trace) if trace is not None else None
    if tracer is not None:
        options.trace = tracer.function
    lib = library()
    pointer = ctypes.c_void_p()
    result = lib.sarnel_open_with(encoded, ctypes.byref(options), ctypes.byref(pointer))
    if result != Result.OK:
        raise failure("open", uri, result, _open_detail(lib, encoded, result, options))
    return lib, pointer.value, tracer


# The card API's limits (SARNEL_MAX_TIMEOUT_MS, SARNEL_MAX_RETRIES of sarnel_card.h).
MAX_TIMEOUT_MS = 60000
MAX_RETRIES = 100
_URI_FORMS = '"udp:ADDRESS[:PORT]" or "rs485:DEVICE[@BAUD]"'


def _open_detail(lib: ctypes.CDLL, uri: bytes, result: int, options: Options) -> str:
    """What was wrong with a failed open, and the limit it crossed."""
    if result == Result.TIMEOUT:
        timeout_ms = options.timeout_ms or lib.sarnel_uri_timeout(uri)
        return _timeout_detail(result, timeout_ms, options.retries)
    if result in (Result.OPEN, Result.BUSY, Result.NOT_SERIAL):
        number = lib.sarnel_open_errno()
        return f" ({os.strerror(number)})" if number else ""
    if result != Result.INVALID:
        return ""
    if options.timeout_ms > MAX_TIMEOUT_MS:
        return f": a timeout of {options.timeout_ms / 1000:g} s is above the longest reply wait, {MAX_TIMEOUT_MS // 1000} s"
    if not 0 <= options.retries <= MAX_RETRIES:
        return f": retries must be 0 to {MAX_RETRIES}, not {options.retries}"
    link = lib.sarnel_uri_link(uri)
    if link == LINK_UDP:
        return (
            ": not a card's address: ADDRESS is dotted-decimal IPv4 (four numbers 0 to 255) or a host"
            " name that resolves, PORT 1 to 65535"
        )
    if link == LINK_RS485:
        return ": not a serial card: DEVICE is a path such as /dev/ttyUSB0, BAUD a number of bits per second"
    return f": not a card's uri: a card is {_URI_FORMS}"


def _timeout_detail(result: int, timeout_ms: int, retries: int) -> str:
    if result != Result.TIMEOUT:
        return ""
    waited = f"{timeout_ms} ms" if timeout_ms > 0 else "the link's default time-out"
    return f" ({waited}{f', {retries} retries' if retries else ''})"


class Card(abc.ABC):
    """A card over either link: the base of EthernetCard and RS485Card; sarnel.open() gives one.

    Every method sends its request at once and returns when the card answered, or raises a
    SarnelError subclass for the card API's result (NoReply after the time-out and retries).
    Any number of cards may be open in one process; threads may share a card (the library
    serialises its calls). Arguments are checked before anything is sent.
    """

    LINK: ClassVar[int]

    _lib: ctypes.CDLL
    _handle: Handle
    _uri: str
    _timeout_ms: int
    _retries: int
    _finalizer: weakref.finalize

    # ---- opening and closing

    def _open(self, uri: str, timeout: Optional[float], retries: int, trace: Optional[FrameCallback]) -> None:
        lib, pointer, tracer = _open_pointer(uri, timeout, retries, trace)
        if lib.sarnel_link(pointer) != self.LINK:
            lib.sarnel_close(pointer)
            raise ValueError(f"{uri} is not a card for {type(self).__name__}")
        self._adopt(lib, pointer, tracer, uri, retries)

    def _adopt(self, lib: ctypes.CDLL, pointer: int, tracer: Optional[Tracer], uri: str, retries: int) -> None:
        self._lib = lib
        self._handle = handle = Handle(lib, pointer)
        handle.tracer = tracer
        self._uri = uri
        self._timeout_ms = lib.sarnel_timeout(pointer)
        self._retries = retries
        # Closed at close(), when collected, or at interpreter exit; never under a call.
        self._finalizer = weakref.finalize(self, handle.close)

    @classmethod
    def _from_pointer(cls: Type[C], lib: ctypes.CDLL, pointer: int, tracer: Optional[Tracer], uri: str, retries: int) -> C:
        card = cls.__new__(cls)
        card._init_link_fields()
        card._adopt(lib, pointer, tracer, uri, retries)
        return card

    def _init_link_fields(self) -> None:
        """Sets the attributes the link's constructor sets, for a card made by sarnel.open()."""

    def close(self) -> None:
        """Closes the card's link. Closing again does nothing; any other call afterwards raises
        LinkClosed. A call under way in another thread finishes first."""
        self._finalizer()

    @property
    def closed(self) -> bool:
        return not self._finalizer.alive

    def __enter__(self: C) -> C:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self._uri}{' (closed)' if self.closed else ''}>"

    # ---- every call

    def _call(self, action: str, function: Callable[..., int], *arguments: Any) -> None:
        handle = self._handle
        pointer = handle.enter()
        if pointer is None:
            raise LinkClosed(f"{action} on {self._uri}: the card object is closed", action=action, card=self._uri)
        try:
            result = function(pointer, *arguments)
        finally:
            handle.leave()
        if result != Result.OK:
            raise self._failure(action, result, arguments)

    def _failure(self, action: str, result: int, arguments: Sequence[Any] = ()) -> SarnelError:
        detail = _timeout_detail(result, self._timeout_ms, self._retries)
        if result == Result.INVALID:
            values = [str(a) for a in arguments if isinstance(a, int)]
            detail = f" ({', '.join(values)})" if values else ""
        return failure(action, self._uri, result, detail)

    # ---- the card object itself

    @property
    def uri(self) -> str:
        """The card's uri, as given when it was opened."""
        return self._uri

    @property
    def timeout(self) -> float:
        """The reply wait in seconds (the link's default: 0.05 over UDP, about 0.105 over RS485).
        Set a number of seconds (1 ms to 60 s), or None for the link's default."""
        return self._timeout_ms / 1000

    @timeout.setter
    def timeout(self, seconds: Optional[float]) -> None:
        ms = 0 if seconds is None else _checks.milliseconds(seconds, "timeout")
        if ms > MAX_TIMEOUT_MS:
            raise InvalidArgument(
                f"set the time-out on {self._uri}: {seconds} s is above the longest reply wait, {MAX_TIMEOUT_MS // 1000} s",
                action="set the time-out", card=self._uri, result=Result.INVALID)
        self._call("set the time-out", self._lib.sarnel_set_timeout, ms)
        self._timeout_ms = self._lib.sarnel_timeout(self._handle.pointer) if ms == 0 else ms

    @property
    def retries(self) -> int:
        """How many times a request that timed out or failed its check is sent again (0 to 100)."""
        return self._retries

    @retries.setter
    def retries(self, count: int) -> None:
        n = _checks.c_int(count, "retries")
        if not 0 <= n <= MAX_RETRIES:
            raise InvalidArgument(f"set the retries on {self._uri}: retries must be 0 to {MAX_RETRIES}, not {n}",
                                  action="set the retries", card=self._uri, result=Result.INVALID)
        self._call("set the retries", self._lib.sarnel_set_retries, n)
        self._retries = n

    @property
    def max_rate(self) -> int:
        """The highest rate, in samples per second, at which this link can be read back to back."""
        pointer = self._handle.enter()
        if pointer is None:
            raise LinkClosed(f"max rate of {self._uri}: the card object is closed", card=self._uri)
        try:
            return self._lib.sarnel_max_rate(pointer)
        finally:
            self._handle.leave()

    def _peer(self) -> Tuple[int, bytes, int, str]:
        """What a capture names the card by: its link, its UDP address and port as resolved when it
        was opened (zeros over RS485), and its RS485 device ("" over UDP). Sends nothing."""
        pointer = self._handle.enter()
        if pointer is None:
            raise LinkClosed(f"peer of {self._uri}: the card object is closed", card=self._uri)
        try:
            address, port = _U8x4(), ctypes.c_uint16()
            link = self._lib.sarnel_link(pointer)
            if self._lib.sarnel_udp_peer(pointer, address, ctypes.byref(port)) != Result.OK:
                address, port = _U8x4(), ctypes.c_uint16()
            device = os.fsdecode(self._lib.sarnel_device(pointer) or b"")
            return link, bytes(address), port.value, device
        finally:
            self._handle.leave()

    # ---- trace

    def set_trace(self, callback: Optional[FrameCallback]) -> None:
        """Calls `callback(frame)` with a sarnel.Frame for every frame sent and received on this
        card, on the thread making the call; None turns the trace off. The callback must not call
        this card (that raises Busy)."""
        tracer = Tracer(callback) if callback is not None else None
        function = tracer.function if tracer is not None else _null_trace()
        self._call("set the trace", self._lib.sarnel_set_trace, function, None)
        self._handle.tracer = tracer

    @property
    def trace_callback(self) -> Optional[FrameCallback]:
        """The callable set_trace() gave, or None."""
        tracer = self._handle.tracer
        return tracer.callback if tracer is not None else None

    @contextlib.contextmanager
    def trace(self, path: "str | os.PathLike[str]", *, max_bytes: int = 0) -> Iterator[None]:
        """Within the block, every frame of this card goes to the pcapng capture `path` (created or
        truncated), which Wireshark and tshark open. max_bytes > 0 bounds the file: one that would
        pass it is rotated to path.1. A write error (disk full) stops the writing and is raised as
        OSError at the end of the block. The trace set before is put back afterwards."""
        sink = CaptureSink(path, self._uri, self._peer(), _checks.in_range(max_bytes, 0, 2**63 - 1, "max_bytes"))
        previous = self.trace_callback
        try:
            self.set_trace(sink)
        except BaseException:
            sink.close()
            raise
        try:
            yield
        finally:
            try:
                self.set_trace(previous)
            except LinkClosed:
                pass
            failures = sink.close()
        if failures:
            raise failures[0]

    # ---- counters, latch and reference search

    def positions(self) -> Counts:
        """The three counts."""
        counts = _I32x3()
        self._call("read positions", self._lib.sarnel_read_positions, counts)
        return Counts(counts[0], counts[1], counts[2])

    def preset(self, axis: Axis, count: int) -> None:
        """Sets the counter of `axis` ("x"/"y"/"z" or 0-2) to `count` (signed 32-bit)."""
        self._call("preset", self._lib.sarnel_preset, _checks.axis(axis), _checks.count(count))

    def status(self) -> Status:
        """The status word (a number), its bits decoded as attributes."""
        word = ctypes.c_uint32()
        self._call("read status", self._lib.sarnel_read_status, ctypes.byref(word))
        return Status(word.value)

    def latch(self) -> Latch:
        """The counts latched by the last probe event and the card's three further values."""
        values = _I32x6()
        self._call("read latch values", self._lib.sarnel_read_latch, values)
        return Latch(values[0], values[1], values[2], (values[3], values[4], values[5]))

    def reset_latch(self) -> None:
        """Clears the latch flags, so that the next probe event latches again (not confirmed)."""
        self._call("reset latch flags", self._lib.sarnel_reset_latch)

    def rearm_latch(self) -> None:
        """Clears the latch flags and reads the status back until they are clear, as the retries
        allow; Unconfirmed when they stay set."""
        self._call("re-arm the latch", self._lib.sarnel_rearm_latch)

    def take_probe_event(self, status: int) -> Optional[Latch]:
        """For a status word just read: when it shows a probe event, reads the latch, re-arms it
        (confirmed) and returns the Latch; None otherwise. One latch is taken once, and one already
        set before the card's first re-arm is stale: re-armed, not taken."""
        word = _checks.in_range(status, 0, 2**32 - 1, "status")
        values = _I32x6()
        taken = ctypes.c_int()
        self._call("take the probe event", self._lib.sarnel_take_probe_event, word, values, ctypes.byref(taken))
        if not taken.value:
            return None
        return Latch(values[0], values[1], values[2], (values[3], values[4], values[5]))

    def search_reference(self, axis: Optional[Axis] = None) -> None:
        """Starts the reference-mark search of `axis`, or of all three axes for None."""
        self._call("search reference mark", self._lib.sarnel_search, AXIS_ALL if axis is None else _checks.axis(axis))

    # ---- probe, LED and trigger settings

    def set_probe_logic(self, logic: int) -> None:
        """The probe's active level: 0 normally open, 1 normally closed."""
        self._call("set probe logic", self._lib.sarnel_set_probe_logic, _checks.c_int(logic, "logic"))

    def set_debounce(self, milliseconds: int) -> None:
        """The probe debounce time, 0 to 1000 ms."""
        self._call("set debounce", self._lib.sarnel_set_debounce, _checks.c_int(milliseconds, "debounce time (ms)"))

    def set_trigger_mode(self, mode: int) -> None:
        """The trigger mode byte, 0 to 255."""
        self._call("set trigger mode", self._lib.sarnel_set_trigger_mode, _checks.c_int(mode, "mode"))

    def set_led(self, mode: int) -> None:
        """When the probe LED is lit: 0 while the probe is active, 1 while inactive."""
        self._call("set LED", self._lib.sarnel_set_led, _checks.c_int(mode, "mode"))

    # The names of earlier versions.
    set_trigger_logic = set_probe_logic
    set_trigger_time = set_debounce

    @abc.abstractmethod
    def set_ez_logic(self, axis: Axis, logic: int) -> None:
        """The EZ (reference-mark) input settings of `axis`: each link has its own form."""

    # ---- outputs, inputs and lights

    def set_output(self, output: int, on: bool, *, confirm: bool = False) -> None:
        """Switches output 1 to 8 on (True, 1) or off (False, 0). With confirm, reads the outputs
        back (writing again as the retries allow) and raises Unconfirmed when the card did not
        take it."""
        n = _checks.c_int(output, "output")
        level = _checks.on_off(on, "output level")
        if confirm:
            self._call("switch output (confirmed)", self._lib.sarnel_write_output_confirmed, n, level)
        else:
            self._call("switch output", self._lib.sarnel_write_output, n, level)

    @property
    def outputs(self) -> int:
        """The eight outputs as one byte: bit k is output k+1."""
        bits = ctypes.c_uint8()
        self._call("read outputs", self._lib.sarnel_read_outputs, ctypes.byref(bits))
        return bits.value

    @outputs.setter
    def outputs(self, bits: int) -> None:
        self.write_outputs(bits)

    def write_outputs(self, bits: int, *, confirm: bool = False) -> None:
        """Sets all eight outputs, output k+1 from bit k; confirm as for set_output()."""
        value = _checks.byte(bits, "outputs")
        if confirm:
            self._call("write outputs (confirmed)", self._lib.sarnel_write_outputs_confirmed, value)
        else:
            self._call("write outputs", self._lib.sarnel_write_outputs, value)

    @property
    def inputs(self) -> int:
        """The 16 inputs as one word: bit k is input k+1."""
        bits = ctypes.c_uint16()
        self._call("read inputs", self._lib.sarnel_read_inputs, ctypes.byref(bits))
        return bits.value

    @property
    def lights(self) -> Tuple[int, int, int, int, int]:
        """The five light levels (0 to 255), channel 1 first."""
        levels = _U8x5()
        self._call("read lights", self._lib.sarnel_read_lights, levels)
        return (levels[0], levels[1], levels[2], levels[3], levels[4])

    @lights.setter
    def lights(self, levels: Sequence[int]) -> None:
        self.set_lights(levels)

    def set_lights(self, levels: Sequence[int], *, confirm: bool = False) -> None:
        """Sets the five light levels (0 to 255), channel 1 first; confirm as for set_output()."""
        values = _U8x5(*_checks.levels(levels))
        if confirm:
            self._call("set lights (confirmed)", self._lib.sarnel_set_lights_confirmed, values)
        else:
            self._call("set lights", self._lib.sarnel_set_lights, values)

    def set_light(self, channel: int, level: int) -> None:
        """Sets light channel 1 to 5 to `level` (0 to 255) and leaves the other four as they are,
        confirmed: raises Unconfirmed when the read-back shows another level."""
        n = _checks.c_int(channel, "channel")
        value = _checks.byte(level, "level")
        self._call("set light (confirmed)", self._lib.sarnel_set_light, n, value)

    # ---- card maintenance

    def init(self) -> None:
        """Sends the init request again (as opening does)."""
        self._call("init", self._lib.sarnel_init)

    # ---- samples and what is built on them

    def _sample_record(self) -> SampleRecord:
        record = SampleRecord()
        self._call("read sample", self._lib.sarnel_read_sample, ctypes.byref(record))
        return record

    def sample(self) -> Reading:
        """Positions, status, inputs and outputs (one round trip over UDP), with the times of the
        first request and of the last reply."""
        return reading(self._sample_record())

    def wait_latch(self, timeout: float, *, poll: float = 0.005, clear: bool = True) -> Optional[Latch]:
        """Waits at most `timeout` seconds for a probe event (all three counts latched) and returns
        its Latch, or None when none came.

        With `clear` (the default) the latch is re-armed first, confirmed, so that only a new event
        counts; with clear=False an event the card already holds is returned at once. The status is
        read every `poll` seconds; a read that fails is tried again until the time is up, and if none
        succeeded at all the last error is raised. Every argument is checked before anything is sent.
        """
        timeout = _checks.seconds(timeout, "timeout")
        poll = _checks.seconds(poll, "poll", allow_zero=False)
        deadline = time.monotonic() + timeout
        if clear:
            while True:
                try:
                    self.rearm_latch()
                    break
                except Unconfirmed:  # pressed again at once, or the clearing was lost: again
                    if time.monotonic() >= deadline:
                        return None
        failure_seen: Optional[Exception] = None
        answered = False
        while True:
            try:
                status = self.status()
            except (NoReply, CheckError) as e:
                failure_seen = e
            else:
                answered = True
                if status.latched_all:
                    return self.latch()
            now = time.monotonic()
            if now >= deadline:
                break
            _sleep_until(min(now + poll, deadline))
        if not answered and failure_seen is not None:
            raise failure_seen
        return None

    def stream(self, rate: float, duration: Optional[float] = None, *, samples: Optional[int] = None) -> Iterator[Sample]:
        """Yields a Sample `rate` times a second, for `duration` seconds and/or `samples` samples
        (whichever ends first; neither: until the caller stops).

        Sample k is read at k / rate seconds after the start (absolute deadlines, so the rate does
        not drift); each holds the positions, status, inputs and outputs of one sarnel_read_sample
        (one round trip over UDP). A reading that fails because the card or its port is away
        (NoReply, CheckError, SendFailed, ...) gives a sample whose values are all None, and the
        stream goes on: a card that answers again, or a port that comes back, gives readings again.
        When a reading or the caller runs late past the next deadline, the deadlines missed are
        skipped, not made up in a burst. A rate above max_rate is capped there, with a
        RuntimeWarning: at most max_rate x duration samples come.
        """
        return self._capped_stream(rate, duration, samples)

    def _capped_stream(self, rate: float, duration: Optional[float], samples: Optional[int]) -> Iterator[Sample]:
        # The warning is shown where stream() or record() was called.
        period, count = _stream.capped(rate, self.max_rate, duration, samples, f"stream of {self._uri}", stacklevel=3)
        return self._stream(period, count)

    def _stream(self, period: float, count: Optional[int]) -> Iterator[Sample]:
        first: Optional[int] = None
        for _ in _stream.ticks(period, count):
            attempt = time.time_ns()
            try:
                record = self._sample_record()
            except LINK_FAILURES:
                first = attempt if first is None else first
                yield empty_row(attempt, first)
            else:
                first = record.request_ns if first is None else first
                yield sample_row(record, first)

    def record(self, rate: float, duration: Optional[float] = None, *, samples: Optional[int] = None) -> "numpy.ndarray":
        """stream() gathered into a numpy structured array (RECORD_DTYPE): t, x, y, z, status,
        inputs, outputs, ok, time. The value columns are float64, NaN in a failed row (ok False). Needs numpy.
        A rate above max_rate is capped there, as in stream()."""
        if duration is None and samples is None:
            raise ValueError("record() needs a duration or a number of samples")
        numpy = _numpy()  # before anything is read
        return to_array(numpy, self._capped_stream(rate, duration, samples))


def _sleep_until(when: float) -> None:
    # Sleeps of at most a day each, so that any finite wait stays within what time.sleep takes.
    while True:
        left = when - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 86400.0))


_NULL_TRACE: Any = None


def _null_trace() -> Any:
    global _NULL_TRACE
    if _NULL_TRACE is None:
        from ._prototypes import TRACE_FN

        _NULL_TRACE = TRACE_FN()  # a NULL function pointer
    return _NULL_TRACE


def reading(record: SampleRecord) -> Reading:
    c = record.counts
    return Reading(
        c[0], c[1], c[2], Status(record.status), record.inputs, record.outputs, record.request_ns / 1e9,
        record.reply_ns / 1e9
    )


def sample_row(record: SampleRecord, first_ns: int) -> Sample:
    """A stream's row for a reading, t counted from `first_ns`."""
    c = record.counts
    return Sample(
        (record.request_ns - first_ns) / 1e9, c[0], c[1], c[2], Status(record.status), record.inputs, record.outputs,
        record.request_ns / 1e9
    )


def empty_row(attempt_ns: int, first_ns: int) -> Sample:
    """A stream's row for a reading that failed, made at `attempt_ns`."""
    return Sample(max(0.0, (attempt_ns - first_ns) / 1e9), None, None, None, None, None, None, attempt_ns / 1e9)


def _numpy() -> Any:
    try:
        import numpy
    except ImportError as e:
        raise ImportError("record() needs numpy (Debian: python3-numpy); stream() works without it") from e
    return numpy


def to_array(numpy: Any, rows: "Iterator[Sample] | List[Sample]") -> "numpy.ndarray":
    nan = float("nan")
    table = []
    for s in rows:
        if s.status is None:
            table.append((s.t, nan, nan, nan, nan, nan, nan, False, s.time))
        else:
            table.append((s.t, s.x, s.y, s.z, int(s.status), s.inputs, s.outputs, True, s.time))
    return numpy.array(table, dtype=RECORD_DTYPE)
