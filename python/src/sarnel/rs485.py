"""RS485Card: the card on a serial port through the library's RS485 link (the RS485_ functions)."""

import ctypes
import os
from typing import Any, Callable, Optional, Tuple

from . import _checks
from ._checks import Axis
from ._library import library
from ._links import RS485
from .card import Card
from .errors import CheckError, LinkBusy, NoReply, Refused, SarnelError, SendFailed
from .values import RS485_CHECK_ERROR, RS485_NO_REPLY, RS485_NOT_SENT, RS485_OK, RS485_REFUSED
from .values import Counts, Latch, MultiRead, Status

_U8x5 = ctypes.c_uint8 * 5

# RS485_ComOpen's stop-bit codes; Linux has no one and a half, the library sends two for it.
_STOP_CODES = {1: 0, 1.5: 1, 2: 2}

_FAILURES = {
    RS485_NOT_SENT: (SendFailed, "the request was not written (the port failed or has gone)"),
    RS485_NO_REPLY: (NoReply, "no reply within about 105 ms"),
    RS485_CHECK_ERROR: (CheckError, "the reply failed its check byte, or the card sent an error notice"),
    RS485_REFUSED: (Refused, "the card refused it"),
}


def _failure(what: str, action: str, card: str, result: int) -> SarnelError:
    kind, reason = _FAILURES.get(result, (SarnelError, f"unexpected result {result}"))
    return kind(f"{what}: {reason}", action=action, card=card, result=result)


class RS485Card(Card):
    """The card on a serial port (an RS485 adapter such as /dev/ttyUSB0).

    Opening opens the port exclusively (RS485_ComOpen) and, with `init` (the default), sends the
    init command (RS485_Init_Card), raising NoReply when the card stays silent. The library keeps
    one serial port per process: while one RS485Card is open, opening a second raises LinkBusy.

    Every command waits for the card's answer: NoReply (-1), CheckError (-2), Refused (-3) or
    SendFailed (0, the port failed) when it does not come as it should.
    """

    _link = RS485

    def __init__(
        self, port: str, baud: int = 115200, *, data_bits: int = 8, stop_bits: float = 1, init: bool = True
    ) -> None:
        baud = _checks.in_range(baud, 1, 2**32 - 1, "baud")
        data_bits = _checks.in_range(data_bits, 5, 8, "data_bits")
        if stop_bits not in _STOP_CODES or isinstance(stop_bits, bool):
            raise ValueError(f"stop_bits must be 1, 1.5 or 2, not {stop_bits!r}")
        self.port = os.fspath(port)
        self.baud = baud
        self._name = f"the card on {self.port}"
        self._lib = lib = library()
        self._counts = (ctypes.c_int32 * 3)()
        self._extra = (ctypes.c_int32 * 3)()
        self._word = ctypes.c_uint32()
        self._byte = ctypes.c_uint8()
        self._word16 = ctypes.c_uint16()
        self._levels = _U8x5()
        self._multi = (ctypes.c_uint8 * 12)()
        link = self._link
        with link.lock:
            if link.busy():
                raise LinkBusy(
                    f"open {self._name}: this process's RS485 link is held by {link.holder}; close that card first",
                    action="open",
                    card=self._name,
                )
            if lib.RS485_ComOpen(os.fsencode(self.port), baud, data_bits, _STOP_CODES[stop_bits]) != 1:
                why = "no such port" if not os.path.exists(self.port) else "held by another program, or not permitted"
                raise SarnelError(f"open (RS485_ComOpen) {self._name}: {why}", action="open", card=self._name, result=0)
            self._finalizer = link.claim(self, self._name, lib.RS485_ComClose)
        if init:
            result = self._locked("open", lib.RS485_Init_Card)
            if result != RS485_OK:
                self.close()
                raise _failure(f"open (RS485_Init_Card) {self._name}", "open", self._name, result)

    def _exchange(self, action: str, function: Callable[..., int], *arguments: Any) -> None:
        result = self._locked(action, function, *arguments)
        if result != RS485_OK:
            raise _failure(f"{action} ({function.__name__}) on {self._name}", action, self._name, result)

    def init(self) -> None:
        """Sends the card's init command."""
        self._exchange("init", self._lib.RS485_Init_Card)

    def set_baud(self, rate_code: int) -> None:
        """Tells the card a rate code byte (the port keeps the rate it was opened with)."""
        self._exchange("set baud code", self._lib.RS485_Set_Baud, _checks.byte(rate_code, "rate_code"))

    # ---- counters, latch, reference

    def positions(self) -> Counts:
        with self._link.lock:
            self._exchange("read positions", self._lib.RS485_Get_Encoder, self._counts)
            return Counts(*self._counts)

    def preset(self, axis: Axis, count: int) -> None:
        self._exchange("preset", self._lib.RS485_Set_Encoder, _checks.axis(axis), _checks.count(count))

    def status(self) -> Status:
        with self._link.lock:
            self._exchange("read status", self._lib.RS485_Read_Latch_Status, ctypes.byref(self._word))
            return Status.from_word(self._word.value)

    def latch(self) -> Latch:
        """Two exchanges: the latched counts, then the three further values."""
        with self._link.lock:
            self._exchange("read latch values", self._lib.RS485_Get_Latch_Value, self._counts)
            x, y, z = self._counts
            self._exchange("read further latch values", self._lib.RS485_Get_Latch_Value_Ext, self._extra)
            return Latch(x, y, z, tuple(self._extra))  # type: ignore[arg-type]

    def reset_latch(self) -> None:
        self._exchange("reset latch flags", self._lib.RS485_Reset_Latch_Flag)

    def search_reference(self, axis: Optional[Axis] = None) -> None:
        """Starts the reference-mark search of `axis`; for None, of X, Y and Z in turn (this link
        has no all-axes command)."""
        axes = range(3) if axis is None else (_checks.axis(axis),)
        for a in axes:
            self._exchange("search reference mark", self._lib.RS485_Search_Axis_Ref, a)

    # ---- settings

    def set_trigger_logic(self, logic: int) -> None:
        self._exchange("set trigger logic", self._lib.RS485_Set_Triger_Logic, _checks.byte(logic, "logic"))

    def set_trigger_time(self, milliseconds: int) -> None:
        self._exchange("set trigger time", self._lib.RS485_Set_Triger_Time, _checks.debounce(milliseconds))

    def set_trigger_mode(self, mode: int) -> None:
        self._exchange("set trigger mode", self._lib.RS485_Set_Triger_Mode, _checks.byte(mode, "mode"))

    def set_led(self, mode: int) -> None:
        self._exchange("set LED", self._lib.RS485_Set_Led, _checks.byte(mode, "mode"))

    def set_ez_logic(self, axis: Axis, logic: int, second: int = 0) -> None:
        """The EZ (reference-mark) input settings of `axis`: two bytes, passed on unchanged."""
        self._exchange(
            "set EZ logic",
            self._lib.RS485_Set_EZ_Logic,
            _checks.axis(axis),
            _checks.byte(logic, "logic"),
            _checks.byte(second, "second"),
        )

    # ---- I/O and light

    def set_output(self, output: int, on: bool) -> None:
        self._exchange("set output", self._lib.RS485_Write_OutBit, _checks.output_number(output), 1 if on else 0)

    def _read_outputs(self) -> int:
        with self._link.lock:
            self._exchange("read outputs", self._lib.RS485_Read_OutPort, ctypes.byref(self._byte))
            return self._byte.value

    def _write_outputs(self, bits: int) -> None:
        self._exchange("write outputs", self._lib.RS485_Write_OutPort, bits)

    def _read_inputs(self) -> int:
        with self._link.lock:
            self._exchange("read inputs", self._lib.RS485_Read_InPort, ctypes.byref(self._word16))
            return self._word16.value

    def _read_lights(self) -> Tuple[int, int, int, int, int]:
        with self._link.lock:
            self._exchange("read lights", self._lib.RS485_Read_Light, self._levels)
            return tuple(self._levels)  # type: ignore[return-value]

    def _write_lights(self, levels: Tuple[int, int, int, int, int]) -> None:
        self._exchange("set lights", self._lib.RS485_Set_Light, _U8x5(*levels))

    def read_multi(self) -> MultiRead:
        """Status, inputs, outputs and light levels in one exchange."""
        with self._link.lock:
            self._exchange(
                "read status, I/O and lights",
                self._lib.RS485_Read_Multi,
                ctypes.byref(self._word),
                ctypes.byref(self._word16),
                ctypes.byref(self._byte),
                self._multi,
            )
            return MultiRead(
                Status.from_word(self._word.value),
                self._word16.value,
                self._byte.value,
                tuple(self._multi[7:12]),  # type: ignore[arg-type]
            )
