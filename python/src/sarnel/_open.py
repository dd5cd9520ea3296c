"""sarnel.open(): a card from its uri, of the class of its link."""

from typing import Dict, Optional, Type

from .card import LINK_RS485, LINK_UDP, Card, _open_pointer
from ._trace import FrameCallback
from .ethernet import EthernetCard
from .rs485 import RS485Card

_CLASSES: Dict[int, Type[Card]] = {LINK_UDP: EthernetCard, LINK_RS485: RS485Card}


def open(  # noqa: A001 - sarnel.open, as the package's users call it
    uri: str, *, timeout: Optional[float] = None, retries: int = 0, trace: Optional[FrameCallback] = None
) -> Card:
    """Opens the card named by `uri` and sends its init request:

        "udp:ADDRESS[:PORT]"   an IPv4 address or a host name (looked up once), port 4000 by default
        "rs485:DEVICE[@BAUD]"  a serial port such as /dev/ttyUSB0, 115200 baud by default

    `timeout` is the reply wait in seconds (None: the link's default, 50 ms over UDP, about
    105 ms over RS485) and `retries` how many times a request is sent again after a time-out or a
    failed check; both govern the opening's own init request too. `trace` is called with every
    frame from that request on (see Card.set_trace). Returns an EthernetCard or an RS485Card.
    """
    lib, pointer, tracer = _open_pointer(uri, timeout, retries, trace)
    return _CLASSES[lib.sarnel_link(pointer)]._from_pointer(lib, pointer, tracer, uri, retries)
