"""The values the card hands back: counts, status word, latch, firmware, samples, and their bits."""

import ctypes
from typing import NamedTuple, Optional, Tuple

from ._library import library

# The status word's bits, as sarnel.h names them.
STATUS_LATCHED_X = 0x00000001
STATUS_LATCHED_Y = 0x00000002
STATUS_LATCHED_Z = 0x00000004
STATUS_LATCHED_ALL = 0x00000007
STATUS_PROBE = 0x00000010
STATUS_SEARCHING_X = 0x00000100
STATUS_SEARCHING_Y = 0x00000200
STATUS_SEARCHING_Z = 0x00000400
STATUS_FOUND_X = 0x00001000
STATUS_FOUND_Y = 0x00002000
STATUS_FOUND_Z = 0x00004000

# The results of sarnel.h's RS485_ functions, as sarnel.h names them. The card objects raise from
# the card API's results instead (sarnel.Result); these stay for programs that compare with them.
RS485_OK = 1
RS485_NOT_SENT = 0
RS485_NO_REPLY = -1
RS485_CHECK_ERROR = -2
RS485_REFUSED = -3


def status_latched(axis: int) -> int:
    """The latch bit of axis 0 (X), 1 (Y) or 2 (Z)."""
    return STATUS_LATCHED_X << axis


def status_searching(axis: int) -> int:
    """The reference-search bit of axis 0 (X), 1 (Y) or 2 (Z)."""
    return STATUS_SEARCHING_X << axis


def status_found(axis: int) -> int:
    """The reference-found bit of axis 0 (X), 1 (Y) or 2 (Z)."""
    return STATUS_FOUND_X << axis


class Counts(NamedTuple):
    """The three signed 32-bit counts."""

    x: int
    y: int
    z: int


class AxisFlags(NamedTuple):
    """One flag per axis; also indexable by axis number."""

    x: bool
    y: bool
    z: bool


class Status(int):
    """The card's 32-bit status word: a number (as written to CSV and JSON), with its bits decoded."""

    __slots__ = ()

    @classmethod
    def from_word(cls, word: int) -> "Status":
        return cls(word)

    def _flags(self, bit: int) -> AxisFlags:
        return AxisFlags(*(bool(self & (bit << axis)) for axis in range(3)))

    @property
    def word(self) -> int:
        return int(self)

    @property
    def latched(self) -> AxisFlags:
        """Count latched by the probe, per axis."""
        return self._flags(STATUS_LATCHED_X)

    @property
    def probe(self) -> bool:
        """Probe active."""
        return bool(self & STATUS_PROBE)

    @property
    def searching(self) -> AxisFlags:
        """Reference search under way, per axis."""
        return self._flags(STATUS_SEARCHING_X)

    @property
    def found(self) -> AxisFlags:
        """Reference mark found, per axis."""
        return self._flags(STATUS_FOUND_X)

    @property
    def latched_all(self) -> bool:
        """All three counts latched: one whole probe event."""
        return self & STATUS_LATCHED_ALL == STATUS_LATCHED_ALL

    def __repr__(self) -> str:
        return f"Status(0x{int(self):08X})"

    __str__ = int.__repr__


class Latch(NamedTuple):
    """The counts latched when the probe fired, and the card's three further latch values."""

    x: int
    y: int
    z: int
    extra: Tuple[int, int, int]


_VERSION_TEXT_SIZE = 6  # SARNEL_VERSION_TEXT_SIZE


class Firmware(NamedTuple):
    """Firmware version bytes: major number in the high nibble, minor in the low (0x12 is 1.2)."""

    arm: int
    fpga: int

    @staticmethod
    def text(byte: int) -> str:
        """The library's text of a version byte: "1.2" for 0x12, "1.10" for 0x1A."""
        buffer = ctypes.create_string_buffer(_VERSION_TEXT_SIZE)
        if not 0 <= byte <= 0xFF or library().sarnel_version_text(byte, buffer, len(buffer)) != 0:
            raise ValueError(f"a firmware version is a byte, 0 to 255, not {byte!r}")
        return buffer.value.decode("ascii")

    def __str__(self) -> str:
        return f"ARM {self.text(self.arm)}, FPGA {self.text(self.fpga)}"


class Sample(NamedTuple):
    """One row of a stream.

    t is seconds since the stream's first sample, time the Unix time (seconds) at which the
    sample's first request went out, from the library's clock. inputs and outputs are bit masks as
    Card.inputs and Card.outputs (bit k is input or output k+1). x, y, z, status, inputs and outputs
    are all None when the reading failed; t and time are then those of the attempt.
    """

    t: float
    x: Optional[int]
    y: Optional[int]
    z: Optional[int]
    status: Optional[Status]
    inputs: Optional[int]
    outputs: Optional[int]
    time: float


class Reading(NamedTuple):
    """One card's reading from read_many() or Card.sample(): counts, status, inputs, outputs and when.

    time is the Unix time (seconds) of the sample's first request, reply_time that of its last
    reply. inputs and outputs are bit masks as Card.inputs and Card.outputs. On failure every value
    and both times are None and error holds the exception.
    """

    x: Optional[int]
    y: Optional[int]
    z: Optional[int]
    status: Optional[Status]
    inputs: Optional[int]
    outputs: Optional[int]
    time: Optional[float]
    reply_time: Optional[float]
    error: Optional[Exception] = None

    @property
    def ok(self) -> bool:
        return self.error is None


class Frame(NamedTuple):
    """One frame of a card's trace: sent by the library (sent True) or received; a received frame
    not taken as a reply (stale, foreign) is discarded. time_ns is the Unix time in nanoseconds."""

    sent: bool
    discarded: bool
    time_ns: int
    bytes: bytes


class MultiRead(NamedTuple):
    """Status, inputs, outputs and light levels read in one RS485 exchange."""

    status: Status
    inputs: int
    outputs: int
    lights: Tuple[int, int, int, int, int]
