"""RS485Card: the card on a serial port, and the commands only that link has."""

import ctypes
import os
from typing import Optional

from . import _checks
from ._checks import Axis
from ._trace import FrameCallback
from .card import LINK_RS485, Card
from .values import MultiRead, Status

_U8x5 = ctypes.c_uint8 * 5


class RS485Card(Card):
    """The card on a serial port (an RS485 adapter such as /dev/ttyUSB0): the card
    "rs485:PORT@BAUD", 8 data bits, no parity, one stop bit. Opening opens the port exclusively and
    sends the init request: NoReply when the card stays silent, NotSerial for a device that is not
    a serial port, Busy for a port held by another program or card, OpenFailed otherwise. A port
    that goes away makes calls fail with SendFailed; once it is back, calls open it again by
    themselves.
    """

    LINK = LINK_RS485

    def __init__(
        self,
        port: "str | os.PathLike[str]",
        baud: int = 115200,
        *,
        data_bits: int = 8,
        stop_bits: float = 1,
        init: bool = True,
        timeout: Optional[float] = None,
        retries: int = 0,
        trace: Optional[FrameCallback] = None,
    ) -> None:
        # The card's line is 8N1 and every opening sends the init request; the earlier keyword
        # arguments stay accepted with those values.
        if _checks.integer(data_bits, "data_bits") != 8 or isinstance(stop_bits, bool) or stop_bits != 1:
            raise ValueError(f"the card's line is 8 data bits, one stop bit; not {data_bits} and {stop_bits!r}")
        if init is not True:
            raise ValueError("opening a card always sends its init request: init=False is no longer offered")
        self.port: Optional[str] = os.fspath(port)
        self.baud: Optional[int] = _checks.c_int(baud, "baud")
        self._open(f"rs485:{self.port}@{self.baud}", timeout, retries, trace)

    def _init_link_fields(self) -> None:
        self.port = None
        self.baud = None

    def set_baud(self, rate_code: int) -> None:
        """Tells the card a rate code byte (the port keeps the rate it was opened with)."""
        self._call("set baud code", self._lib.sarnel_set_baud_code, _checks.byte(rate_code, "rate_code"))

    def set_ez_logic(self, axis: Axis, logic: int, second: int = 0) -> None:
        """The EZ (reference-mark) input settings of `axis`: two setting bytes."""
        self._call(
            "set EZ settings",
            self._lib.sarnel_set_ez_settings,
            _checks.axis(axis),
            _checks.c_int(logic, "logic"),
            _checks.c_int(second, "second"),
        )

    def read_multi(self) -> MultiRead:
        """Status, inputs, outputs and light levels in one exchange."""
        status = ctypes.c_uint32()
        inputs = ctypes.c_uint16()
        outputs = ctypes.c_uint8()
        levels = _U8x5()
        self._call(
            "read status, I/O and lights",
            self._lib.sarnel_read_multi,
            ctypes.byref(status),
            ctypes.byref(inputs),
            ctypes.byref(outputs),
            levels,
        )
        return MultiRead(Status(status.value), inputs.value, outputs.value, tuple(levels))  # type: ignore[arg-type]
