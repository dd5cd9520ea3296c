"""The three-axis acquisition card from Python, over Ethernet (UDP) and RS485, through libsarnel.

    import sarnel
    with sarnel.EthernetCard("192.168.0.100") as card:
        print(card.positions())
"""

from ._library import library
from .card import RECORD_DTYPE, Card
from .errors import CheckError, LibraryNotFound, LinkBusy, LinkClosed, NoReply, Refused, SarnelError, SendFailed
from .ethernet import EthernetCard
from .rs485 import RS485Card
from .values import (
    RS485_CHECK_ERROR,
    RS485_NO_REPLY,
    RS485_NOT_SENT,
    RS485_OK,
    RS485_REFUSED,
    STATUS_FOUND_X,
    STATUS_FOUND_Y,
    STATUS_FOUND_Z,
    STATUS_LATCHED_ALL,
    STATUS_LATCHED_X,
    STATUS_LATCHED_Y,
    STATUS_LATCHED_Z,
    STATUS_PROBE,
    STATUS_SEARCHING_X,
    STATUS_SEARCHING_Y,
    STATUS_SEARCHING_Z,
    AxisFlags,
    Counts,
    Firmware,
    Latch,
    MultiRead,
    Sample,
    Status,
    status_found,
    status_latched,
    status_searching,
)

__version__ = "1.0.0"

__all__ = [
    "EthernetCard",
    "RS485Card",
    "Card",
    "library",
    "RECORD_DTYPE",
    "SarnelError",
    "NoReply",
    "CheckError",
    "Refused",
    "SendFailed",
    "LinkBusy",
    "LinkClosed",
    "LibraryNotFound",
    "Counts",
    "AxisFlags",
    "Status",
    "Latch",
    "Firmware",
    "Sample",
    "MultiRead",
    "status_latched",
    "status_searching",
    "status_found",
    "STATUS_LATCHED_X",
    "STATUS_LATCHED_Y",
    "STATUS_LATCHED_Z",
    "STATUS_LATCHED_ALL",
    "STATUS_PROBE",
    "STATUS_SEARCHING_X",
    "STATUS_SEARCHING_Y",
    "STATUS_SEARCHING_Z",
    "STATUS_FOUND_X",
    "STATUS_FOUND_Y",
    "STATUS_FOUND_Z",
    "RS485_OK",
    "RS485_NOT_SENT",
    "RS485_NO_REPLY",
    "RS485_CHECK_ERROR",
    "RS485_REFUSED",
]
