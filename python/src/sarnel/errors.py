"""The exceptions of the binding, all under SarnelError."""

from typing import Optional


class SarnelError(Exception):
    """Base of every error the binding raises about the card, its link or the library.

    `action` names what was asked (with the C function), `card` which card, `result` the C
    function's result where one came back.
    """

    def __init__(self, message: str, *, action: str = "", card: str = "", result: Optional[int] = None):
        super().__init__(message)
        self.action = action
        self.card = card
        self.result = result


class NoReply(SarnelError):
    """The card did not answer in time (0 from a Net_ request, -1 from an RS485_ command)."""


class CheckError(SarnelError):
    """An RS485 reply failed its check byte, or the card sent an error notice (-2)."""


class Refused(SarnelError):
    """The card refused the command (-3 over RS485: a preset or reference search)."""


class SendFailed(SarnelError):
    """The request could not be sent (0 from a send-only Net_ command or an RS485_ command)."""


class LinkBusy(SarnelError):
    """The process's link of this kind is held by another open card object."""


class LinkClosed(SarnelError):
    """The card object was closed; open a new one."""


class LibraryNotFound(SarnelError, OSError):
    """libsarnel could not be loaded; the message says where the binding looked."""
