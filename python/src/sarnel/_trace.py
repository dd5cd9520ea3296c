"""A card's trace in Python: frames handed to a callable as Frame objects, or written to pcapng."""

import ctypes
import os
from typing import Callable, List, Optional, Tuple, Union

from ._pcapng import CaptureWriter
from ._prototypes import TRACE_FN
from .values import Frame

FrameCallback = Callable[[Frame], object]


class Tracer:
    """The C trace callback over a Python callable. An exception the callable raises is reported
    as unraisable (sys.unraisablehook), as for any callback from C, and the call goes on."""

    __slots__ = ("callback", "function")

    def __init__(self, callback: FrameCallback) -> None:
        if not callable(callback):
            raise TypeError(f"the trace callback must be callable, not {type(callback).__name__}")
        self.callback = callback
        self.function = TRACE_FN(self._frame)

    def _frame(self, user: object, card: object, frame: "ctypes._Pointer") -> None:
        f = frame.contents
        self.callback(Frame(bool(f.sent), bool(f.discarded), f.time_ns, ctypes.string_at(f.bytes, f.length)))


class CaptureSink:
    """Frames of one card into a pcapng capture, as one interface: the card opened as `uri`, its
    peer as CaptureWriter.add_card takes it. The first write error stops the writing and is kept
    for the end of the trace."""

    def __init__(
        self, path: Union[str, "os.PathLike[str]"], uri: str, peer: Tuple[int, bytes, int, str], max_bytes: int
    ) -> None:
        self.writer = CaptureWriter(os.fspath(path), max_bytes)
        self.failure: Optional[OSError] = None
        try:
            self.interface = self.writer.add_card(uri, peer)
        except BaseException:
            self.writer.close()
            raise

    def __call__(self, frame: Frame) -> None:
        if self.failure is not None:
            return
        try:
            self.writer.frame(self.interface, frame.sent, frame.time_ns, frame.bytes, frame.discarded)
        except OSError as e:
            self.failure = e

    def close(self) -> List[OSError]:
        """Closes the file; the write errors met, the first first."""
        failures = [self.failure] if self.failure is not None else []
        try:
            self.writer.close()
        except OSError as e:
            failures.append(e)
        return failures
