"""The values the card hands back: counts, status word, latch, firmware, samples, and their bits."""

from typing import NamedTuple, Optional, Tuple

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

# The results of the RS485_ commands.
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


class Status(NamedTuple):
    """The card's 32-bit status word and its decoded bits."""

    word: int
    latched: AxisFlags  # count latched by the probe, per axis
    probe: bool  # probe active
    searching: AxisFlags  # reference search under way, per axis
    found: AxisFlags  # reference mark found, per axis

    @classmethod
    def from_word(cls, word: int) -> "Status":
        def flags(bit: int) -> AxisFlags:
            return AxisFlags(*(bool(word & (bit << axis)) for axis in range(3)))

        return cls(
            word,
            flags(STATUS_LATCHED_X),
            bool(word & STATUS_PROBE),
            flags(STATUS_SEARCHING_X),
            flags(STATUS_FOUND_X),
        )

    @property
    def latched_all(self) -> bool:
        """All three counts latched: one whole probe event."""
        return self.word & STATUS_LATCHED_ALL == STATUS_LATCHED_ALL


class Latch(NamedTuple):
    """The counts latched when the probe fired, and the card's three further latch values."""

    x: int
    y: int
    z: int
    extra: Tuple[int, int, int]


class Firmware(NamedTuple):
    """Firmware version bytes: major number in the high nibble, minor in the low (0x12 is 1.2)."""

    arm: int
    fpga: int

    @staticmethod
    def text(byte: int) -> str:
        return f"{byte >> 4}.{byte & 0x0F}"

    def __str__(self) -> str:
        return f"ARM {self.text(self.arm)}, FPGA {self.text(self.fpga)}"


class Sample(NamedTuple):
    """One reading of a stream: seconds since the stream began, the counts and the status.

    x, y, z and status are all None when the reading failed.
    """

    t: float
    x: Optional[int]
    y: Optional[int]
    z: Optional[int]
    status: Optional[Status]


class MultiRead(NamedTuple):
    """Status, inputs, outputs and light levels read in one RS485 exchange."""

    status: Status
    inputs: int
    outputs: int
    lights: Tuple[int, int, int, int, int]
