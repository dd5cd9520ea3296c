"""The process's two links (the library keeps one of each): who holds each, its lock, its closing."""

import threading
import weakref
from typing import Callable, Optional


class Link:
    """One process-wide link of the library: at most one open card object holds it.

    `lock` serialises every call on the link (the library leaves that to its callers). It is
    re-entrant so that a finaliser run by the garbage collector inside a held section cannot
    deadlock.
    """

    def __init__(self, kind: str) -> None:
        self.kind = kind
        self.lock = threading.RLock()
        self.holder: Optional[str] = None  # description of the card that holds the link
        self._finalizer: Optional[weakref.finalize] = None
        self._token: Optional[object] = None

    def busy(self) -> bool:
        return self._finalizer is not None and self._finalizer.alive

    def claim(self, owner: object, holder: str, close: Callable[[], object]) -> weakref.finalize:
        """Marks the link held by `owner` (call with `lock` held, the link opened); `close` ends it
        when the returned finaliser runs: at close(), when `owner` is collected, or at exit."""
        token = object()
        self._token = token
        self.holder = holder
        self._finalizer = weakref.finalize(owner, self._release, token, close)
        return self._finalizer

    def _release(self, token: object, close: Callable[[], object]) -> None:
        with self.lock:
            # A later card may already hold the link again; then this closing is not ours to do.
            if self._token is token:
                close()
                self._token = None
                self._finalizer = None
                self.holder = None


ETHERNET = Link("Ethernet")
RS485 = Link("RS485")
