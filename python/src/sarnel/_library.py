"""Finds and loads libsarnel once, with the exact prototype of every card API function."""

import ctypes
import ctypes.util
import os
import threading
from typing import Callable, List, Mapping, Optional

from ._prototypes import PROTOTYPES
from .errors import LibraryNotFound

SONAME = "libsarnel.so.1"
ENVIRONMENT_VARIABLE = "SARNEL_LIBRARY"
DEBIAN_PACKAGE = "libsarnel1"

_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    for name, (result, arguments) in PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = list(arguments)
    return lib


def _open(path: str) -> ctypes.CDLL:
    return _declare(ctypes.CDLL(path))


def _remedy() -> str:
    return (
        f"install the Debian package {DEBIAN_PACKAGE} (apt install {DEBIAN_PACKAGE}), or set "
        f"{ENVIRONMENT_VARIABLE} to the path of {SONAME}"
    )


def find_and_load(
    environ: Mapping[str, str] = os.environ,
    find_library: Callable[[str], Optional[str]] = ctypes.util.find_library,
    soname: str = SONAME,
) -> ctypes.CDLL:
    """Loads the library from $SARNEL_LIBRARY when set, else where ctypes.util.find_library("sarnel")
    points, else by its soname through the dynamic loader's search path.

    Raises LibraryNotFound naming every place it looked, why each failed, and what to do.
    """
    tried: List[str] = []
    path = environ.get(ENVIRONMENT_VARIABLE)
    if path:
        # A path the user named is the one they want: no quiet fall-back to another copy.
        try:
            return _open(path)
        except (OSError, AttributeError) as e:
            raise LibraryNotFound(
                f"cannot load libsarnel from {ENVIRONMENT_VARIABLE}={path}: {e}; set {ENVIRONMENT_VARIABLE} "
                f"to the path of a {SONAME} with the card API, or unset it to use the installed {DEBIAN_PACKAGE}"
            ) from e
    tried.append(f"{ENVIRONMENT_VARIABLE} (not set)")
    found = find_library("sarnel")
    if found:
        try:
            return _open(found)
        except (OSError, AttributeError) as e:
            tried.append(f'ctypes.util.find_library("sarnel") -> {found}: {e}')
    else:
        tried.append('ctypes.util.find_library("sarnel") (found nothing)')
    try:
        return _open(soname)
    except (OSError, AttributeError) as e:
        tried.append(f"{soname} through the dynamic loader: {e}")
    raise LibraryNotFound(f"libsarnel not found: {_remedy()}. Looked at " + "; ".join(tried))


def library() -> ctypes.CDLL:
    """The loaded libsarnel with every card API prototype declared, loaded on first use."""
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = find_and_load()
        return _loaded


def strerror(result: int) -> str:
    """sarnel_strerror's text for `result`."""
    return library().sarnel_strerror(result).decode("utf-8", "replace")
