"""The exceptions of the package, one per result of the card API, all under SarnelError."""

import enum
from typing import Dict, Optional, Type


class Result(enum.IntEnum):
    """The results of the card API (SARNEL_OK and the SARNEL_E_ codes of sarnel_card.h)."""

    OK = 0
    INVALID = -1
    SEND = -2
    TIMEOUT = -3
    CHECK = -4
    REFUSED = -5
    UNSUPPORTED = -6
    BUSY = -7
    OPEN = -8
    UNCONFIRMED = -9
    NOT_SERIAL = -10
    FORKED = -11
    PENDING = -12  # the split sample's take: its replies are not all in yet (no method raises it)


class SarnelError(Exception):
    """Base of every error the package raises about a card, its link or the library.

    `action` names what was asked, `card` the card's uri, `result` the card API's result (a
    Result) where one came back.
    """

    def __init__(self, message: str, *, action: str = "", card: str = "", result: Optional[int] = None):
        super().__init__(message)
        self.action = action
        self.card = card
        self.result = result


class InvalidArgument(SarnelError, ValueError):
    """SARNEL_E_INVALID: an argument or uri the library refused; nothing was sent."""


class SendFailed(SarnelError):
    """SARNEL_E_SEND: the request could not be sent or written (a serial port that went away)."""


class NoReply(SarnelError, TimeoutError):
    """SARNEL_E_TIMEOUT: no reply within the card's time-out, after every retry."""


class CheckError(SarnelError):
    """SARNEL_E_CHECK: a reply that failed its check, or an error notice from the card."""


class Refused(SarnelError):
    """SARNEL_E_REFUSED: the card refused the command."""


class Unsupported(SarnelError):
    """SARNEL_E_UNSUPPORTED: the card's link has no such command; nothing was sent."""


class Busy(SarnelError):
    """SARNEL_E_BUSY: the device is held by another program or another card of this process, or
    the card was called from inside its own trace callback."""


LinkBusy = Busy  # the name of earlier versions


class OpenFailed(SarnelError):
    """SARNEL_E_OPEN: the link could not be opened (no such device, no permission, ...)."""


class NotSerial(OpenFailed):
    """SARNEL_E_NOT_SERIAL: the device is not a serial port (a file, /dev/null, a FIFO, ...)."""


class Unconfirmed(SarnelError):
    """SARNEL_E_UNCONFIRMED: a confirmed write whose read-back differs."""


class Forked(SarnelError):
    """SARNEL_E_FORKED: the card was opened by the parent of this process; open it again here."""


class LinkClosed(SarnelError):
    """The card object was closed; open a new one."""


class LibraryNotFound(SarnelError, OSError):
    """libsarnel could not be loaded; the message says where the package looked and what to install."""


EXCEPTIONS: Dict[int, Type[SarnelError]] = {
    Result.INVALID: InvalidArgument,
    Result.SEND: SendFailed,
    Result.TIMEOUT: NoReply,
    Result.CHECK: CheckError,
    Result.REFUSED: Refused,
    Result.UNSUPPORTED: Unsupported,
    Result.BUSY: Busy,
    Result.OPEN: OpenFailed,
    Result.UNCONFIRMED: Unconfirmed,
    Result.NOT_SERIAL: NotSerial,
    Result.FORKED: Forked,
}


def result_of(code: int) -> "int":
    """`code` as a Result where it is one."""
    try:
        return Result(code)
    except ValueError:
        return code
