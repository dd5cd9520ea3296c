"""EthernetCard: the card over UDP, and the commands only that link has."""

import ctypes
from typing import Optional

from . import _checks
from ._checks import Axis
from ._trace import FrameCallback
from .card import AXIS_ALL, LINK_UDP, Card, failure
from .errors import Result
from .values import Firmware

_U8x4 = ctypes.c_uint8 * 4


class EthernetCard(Card):
    """The card at an IPv4 address or host name, UDP port 4000 (or `port`): the card
    "udp:ADDRESS[:PORT]". Opening sends the init request and raises NoReply when the card stays
    silent for the time-out and retries.

    Send-only commands (presets, settings, outputs) raise SendFailed only when the datagram could
    not be sent: the card does not answer them (use confirm=True on writes to read them back).
    """

    LINK = LINK_UDP

    def __init__(
        self,
        address: str,
        port: Optional[int] = None,
        *,
        timeout: Optional[float] = None,
        retries: int = 0,
        trace: Optional[FrameCallback] = None,
    ) -> None:
        if not isinstance(address, str):
            raise TypeError(f"address must be a text such as 192.168.0.100, not {type(address).__name__}")
        self.address: Optional[str] = address
        self.port: Optional[int] = None if port is None else _checks.c_int(port, "port")
        uri = f"udp:{address}" if self.port is None else f"udp:{address}:{self.port}"
        self._open(uri, timeout, retries, trace)

    def _init_link_fields(self) -> None:
        self.address = None
        self.port = None

    def cancel_search(self, axis: Optional[Axis] = None) -> None:
        """Cancels the reference search of `axis`, or of all three axes for None."""
        self._call(
            "cancel reference search", self._lib.sarnel_cancel_search, AXIS_ALL if axis is None else _checks.axis(axis)
        )

    def set_ez_logic(self, axis: Axis, logic: int) -> None:
        """The EZ (reference-mark) input logic of `axis`: 0 active low, 1 active high."""
        self._call("set EZ logic", self._lib.sarnel_set_ez_logic, _checks.axis(axis), _checks.c_int(logic, "logic"))

    @property
    def firmware(self) -> Firmware:
        """The ARM and FPGA firmware version bytes."""
        arm, fpga = ctypes.c_uint8(), ctypes.c_uint8()
        self._call("read firmware versions", self._lib.sarnel_read_firmware, ctypes.byref(arm), ctypes.byref(fpga))
        return Firmware(arm.value, fpga.value)

    def change_ip(self, ip: str, mask: str, gateway: str) -> None:
        """Gives the card new network settings (dotted IPv4 texts). Settings that cannot work
        together (sarnel_check_network: no host address, a mask that is not contiguous, a gateway
        outside the network) raise InvalidArgument, a ValueError, with nothing sent: they could
        leave the card unreachable. This object keeps talking to the old address: close it and open
        the card at the new one."""
        action = "change network settings"
        settings = [_U8x4(*_checks.ipv4(v, name)) for v, name in ((ip, "ip"), (mask, "mask"), (gateway, "gateway"))]
        result = self._lib.sarnel_check_network(*settings)
        if result != Result.OK:
            raise failure(action, self.uri, result,
                          f": ip {ip}, mask {mask} and gateway {gateway} cannot work together"
                          " (they could leave the card unreachable)")
        self._call(action, self._lib.sarnel_set_network, *settings)

    def reset(self) -> None:
        """Resets the card (it does not confirm)."""
        self._call("reset card", self._lib.sarnel_reset_card)
