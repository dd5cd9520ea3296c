"""A card pointer shared by the calls of one card object, closed once no call is inside it."""

import ctypes
import threading
from typing import Any, Optional


class Handle:
    """Holds the sarnel_card pointer. The library serialises calls on a card; this only keeps the
    pointer alive while a call is inside it, so that close() from another thread (or the garbage
    collector at exit) never frees it under a call: the last call out closes it."""

    __slots__ = ("pointer", "lock", "users", "closing", "tracer", "_lib")

    def __init__(self, lib: ctypes.CDLL, pointer: int) -> None:
        self.pointer: Optional[int] = pointer
        self.lock = threading.Lock()
        self.users = 0
        self.closing = False
        self.tracer: Any = None  # the ctypes callback in use: kept alive while the card has it
        self._lib = lib

    def enter(self) -> Optional[int]:
        """The pointer for one call, or None when the card is closed; leave() after the call."""
        with self.lock:
            if self.closing:
                return None
            self.users += 1
            return self.pointer

    def leave(self) -> None:
        with self.lock:
            self.users -= 1
            if self.closing and self.users == 0:
                self._finish()

    def close(self) -> None:
        with self.lock:
            if self.closing:
                return
            self.closing = True
            if self.users == 0:
                self._finish()

    def _finish(self) -> None:
        pointer, self.pointer = self.pointer, None
        if pointer is not None:
            self._lib.sarnel_close(pointer)  # in a forked child: frees the child's copy only
        self.tracer = None
