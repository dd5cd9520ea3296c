"""EthernetCard: the card over the library's UDP link (the Net_ functions)."""

import ctypes
from typing import Any, Callable, Optional, Tuple

from . import _checks
from ._checks import Axis
from ._library import library
from ._links import ETHERNET
from .card import Card
from .errors import LinkBusy, NoReply, SendFailed
from .values import Counts, Firmware, Latch, Status

_U8x4 = ctypes.c_uint8 * 4
_U8x5 = ctypes.c_uint8 * 5


class EthernetCard(Card):
    """The card at an IPv4 address, UDP port 4000.

    Opening sends the init request (Net_Init) and raises NoReply when the card stays silent. The
    library keeps one Ethernet link per process: while one EthernetCard is open, opening a second
    raises LinkBusy. close() or the end of a `with` block ends the link; a card left open is closed
    when it is collected or at interpreter exit.

    Send-only commands (presets, settings, outputs) raise SendFailed only when the datagram could
    not be sent: the card does not confirm them. Reads raise NoReply when no answer came within
    50 ms.
    """

    _link = ETHERNET

    def __init__(self, address: str) -> None:
        _checks.ipv4(address, "address")
        self.address = str(address)
        self._name = f"the card at {self.address}"
        self._lib = lib = library()
        self._counts = (ctypes.c_int32 * 3)()
        self._latch = (ctypes.c_int32 * 6)()
        self._word = ctypes.c_uint32()
        self._byte = ctypes.c_uint8()
        self._byte2 = ctypes.c_uint8()
        self._word16 = ctypes.c_uint16()
        self._levels = _U8x5()
        link = self._link
        with link.lock:
            if link.busy():
                raise LinkBusy(
                    f"open {self._name}: this process's Ethernet link is held by {link.holder}; close that card first",
                    action="open",
                    card=self._name,
                )
            if lib.Net_Init(self.address.encode("ascii")) != 1:
                lib.Net_Close()
                raise NoReply(
                    f"open (Net_Init) {self._name}: no answer to the init request within 50 ms",
                    action="open",
                    card=self._name,
                    result=0,
                )
            self._finalizer = link.claim(self, self._name, lib.Net_Close)

    # ---- the two command shapes

    def _request(self, action: str, function: Callable[..., int], *arguments: Any) -> None:
        if self._locked(action, function, *arguments) != 1:
            raise NoReply(
                f"{action} ({function.__name__}) on {self._name}: no reply within 50 ms",
                action=action,
                card=self._name,
                result=0,
            )

    def _send(self, action: str, function: Callable[..., int], *arguments: Any) -> None:
        if self._locked(action, function, *arguments) != 1:
            raise SendFailed(
                f"{action} ({function.__name__}) on {self._name}: the datagram could not be sent",
                action=action,
                card=self._name,
                result=0,
            )

    # ---- counters, latch, reference

    def positions(self) -> Counts:
        with self._link.lock:  # the shared buffer is read under the same lock as the call
            self._request("read positions", self._lib.Net_Get_Encoder, self._counts)
            return Counts(*self._counts)

    def preset(self, axis: Axis, count: int) -> None:
        self._send("preset", self._lib.Net_Set_Encoder, _checks.axis(axis), _checks.count(count))

    def status(self) -> Status:
        with self._link.lock:
            self._request("read status", self._lib.Net_Read_Latch_Status, ctypes.byref(self._word))
            return Status.from_word(self._word.value)

    def latch(self) -> Latch:
        with self._link.lock:
            self._request("read latch values", self._lib.Net_Get_Latch_Value, self._latch)
            v = tuple(self._latch)
        return Latch(v[0], v[1], v[2], (v[3], v[4], v[5]))

    def reset_latch(self) -> None:
        self._send("reset latch flags", self._lib.Net_Reset_Latch_Flag)

    def search_reference(self, axis: Optional[Axis] = None) -> None:
        if axis is None:
            self._send("search all reference marks", self._lib.Net_Search_All_Ref)
        else:
            self._send("search reference mark", self._lib.Net_Search_Axis_Ref, _checks.axis(axis))

    def cancel_search(self, axis: Optional[Axis] = None) -> None:
        """Cancels the reference search of `axis`, or of all three axes for None."""
        if axis is None:
            self._send("cancel all reference searches", self._lib.Net_Cancel_All_Ref)
        else:
            self._send("cancel reference search", self._lib.Net_Cancel_Axis_Ref, _checks.axis(axis))

    # ---- settings

    def set_trigger_logic(self, logic: int) -> None:
        self._send("set trigger logic", self._lib.Net_Set_Triger_Logic, _checks.byte(logic, "logic"))

    def set_trigger_time(self, milliseconds: int) -> None:
        self._send("set trigger time", self._lib.Net_Set_Triger_Time, _checks.debounce(milliseconds))

    def set_trigger_mode(self, mode: int) -> None:
        self._send("set trigger mode", self._lib.Net_Set_Triger_Mode, _checks.byte(mode, "mode"))

    def set_led(self, mode: int) -> None:
        self._send("set LED", self._lib.Net_Set_Led, _checks.byte(mode, "mode"))

    def set_ez_logic(self, axis: Axis, logic: int) -> None:
        """The EZ (reference-mark) input logic byte of `axis`."""
        self._send("set EZ logic", self._lib.Net_Set_EZ_Logic, _checks.axis(axis), _checks.byte(logic, "logic"))

    # ---- I/O and light

    def set_output(self, output: int, on: bool) -> None:
        self._send("set output", self._lib.Net_Write_OutBit, _checks.output_number(output), 1 if on else 0)

    def _read_outputs(self) -> int:
        with self._link.lock:
            self._request("read outputs", self._lib.Net_Read_OutPort, ctypes.byref(self._byte))
            return self._byte.value

    def _write_outputs(self, bits: int) -> None:
        self._send("write outputs", self._lib.Net_Write_OutPort, bits)

    def _read_inputs(self) -> int:
        with self._link.lock:
            self._request("read inputs", self._lib.Net_Read_InPort, ctypes.byref(self._word16))
            return self._word16.value

    def _read_lights(self) -> Tuple[int, int, int, int, int]:
        with self._link.lock:
            self._request("read lights", self._lib.Net_Read_Light, self._levels)
            return tuple(self._levels)  # type: ignore[return-value]

    def _write_lights(self, levels: Tuple[int, int, int, int, int]) -> None:
        self._send("set lights", self._lib.Net_Set_Light, _U8x5(*levels))

    # ---- the card itself

    @property
    def firmware(self) -> Firmware:
        """The ARM and FPGA firmware version bytes."""
        with self._link.lock:
            self._request(
                "read firmware versions", self._lib.Net_Firmware_Ver, ctypes.byref(self._byte), ctypes.byref(self._byte2)
            )
            return Firmware(self._byte.value, self._byte2.value)

    def change_ip(self, ip: str, mask: str, gateway: str) -> None:
        """Gives the card new network settings (dotted IPv4 texts). This object keeps talking to
        the old address: close it and open an EthernetCard at the new one."""
        parts = [_U8x4(*_checks.ipv4(v, n)) for v, n in ((ip, "ip"), (mask, "mask"), (gateway, "gateway"))]
        self._send("change network settings", self._lib.Net_Change_IP, *parts)

    def reset(self) -> None:
        """Resets the card (it does not confirm)."""
        self._send("reset card", self._lib.Net_ResetCard)
