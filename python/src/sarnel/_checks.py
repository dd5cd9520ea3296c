"""Argument checks made before anything is sent: Python values into the card API's C types.

Ranges that are the card's (axes, output numbers, debounce times) are the library's to check: it
refuses them with SARNEL_E_INVALID before sending. Here a value must be an integer (anything
operator.index takes, numpy integers too) that fits its C type, since ctypes would silently cut it.
"""

import ipaddress
import math
import operator
from typing import Sequence, Tuple, Union

Axis = Union[int, str]

_AXIS_NAMES = {"x": 0, "y": 1, "z": 2}
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def _numpy_bool(value: object) -> bool:
    dtype = getattr(value, "dtype", None)
    return getattr(dtype, "kind", None) == "b" and getattr(value, "shape", None) == ()


def integer(value: object, name: str) -> int:
    """An integer: int, bool, numpy integers and bools, anything with __index__; not float or text."""
    if _numpy_bool(value):
        return int(bool(value))
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def in_range(value: object, low: int, high: int, name: str) -> int:
    v = integer(value, name)
    if not low <= v <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {v}")
    return v


def c_int(value: object, name: str) -> int:
    """An integer that fits the C int the library takes (its range the library checks)."""
    return in_range(value, INT_MIN, INT_MAX, name)


def byte(value: object, name: str) -> int:
    return in_range(value, 0, 255, name)


def on_off(value: object, name: str) -> int:
    """A switch level: True/False, 1/0 (numpy's too). Text such as "off" is refused, not taken as true."""
    if isinstance(value, bool) or _numpy_bool(value):
        return int(bool(value))
    if not hasattr(value, "__index__"):
        raise TypeError(f"{name} must be True/False or 1/0, not {type(value).__name__} {value!r}")
    v = operator.index(value)  # type: ignore[arg-type]
    if v not in (0, 1):
        raise ValueError(f"{name} must be True/False or 1/0, not {v}")
    return v


def axis(value: Axis) -> int:
    """An axis as "x"/"y"/"z" (either case) or its number (0 to 2, which the library checks)."""
    if isinstance(value, str):
        try:
            return _AXIS_NAMES[value.lower()]
        except KeyError:
            raise ValueError(f"axis must be 'x', 'y', 'z' or 0 to 2, not {value!r}") from None
    if isinstance(value, bool) or _numpy_bool(value) or not hasattr(value, "__index__"):
        raise TypeError(f"axis must be 'x', 'y', 'z' or 0 to 2, not {value!r}")
    return c_int(value, "axis")


def count(value: object) -> int:
    return in_range(value, INT_MIN, INT_MAX, "count")


def levels(value: Sequence[int]) -> Tuple[int, int, int, int, int]:
    if isinstance(value, (str, bytes)) or not hasattr(value, "__iter__"):
        raise TypeError(f"lights take five levels (channels 1 to 5), not {type(value).__name__}")
    items = tuple(value)
    if len(items) != 5:
        raise ValueError(f"lights take five levels (channels 1 to 5), not {len(items)}")
    return tuple(byte(v, f"light level {i + 1}") for i, v in enumerate(items))  # type: ignore[return-value]


def ipv4(value: object, name: str) -> bytes:
    """A dotted IPv4 address text as its four bytes, the leftmost number first."""
    try:
        return ipaddress.IPv4Address(str(value)).packed
    except ValueError:
        raise ValueError(f"{name} must be a dotted IPv4 address such as 192.168.0.100, not {value!r}") from None


def _number(value: object, name: str, unit: str, allow_zero: bool) -> float:
    """A finite, non-negative number (int or float, numpy's too)."""
    if isinstance(value, (str, bytes, bool)) or _numpy_bool(value):
        raise TypeError(f"{name} must be a number of {unit}, not {type(value).__name__}")
    try:
        v = float(value)  # type: ignore[arg-type]
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a number of {unit}, not {type(value).__name__}") from None
    if math.isnan(v) or math.isinf(v) or v < 0 or (v == 0 and not allow_zero):
        raise ValueError(f"{name} must be a finite number of {unit} {'>= 0' if allow_zero else '> 0'}, not {value}")
    return v


def seconds(value: object, name: str, *, allow_zero: bool = True) -> float:
    return _number(value, name, "seconds", allow_zero)


def milliseconds(value: object, name: str) -> int:
    """Seconds > 0 as the whole milliseconds the library takes, rounded up (1 ms at least)."""
    v = seconds(value, name, allow_zero=False)
    ms = math.ceil(round(v * 1000, 6))  # 0.05 s is 50 ms, not 51
    if ms > INT_MAX:
        raise ValueError(f"{name} must be at most {INT_MAX // 1000} seconds, not {value}")
    return ms


def rate(value: object) -> float:
    return _number(value, "rate", "samples per second", False)
