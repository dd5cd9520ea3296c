"""Argument checks made before anything is sent: a bad value raises and leaves the wire quiet."""

import ipaddress
import math
from typing import Sequence, Tuple, Union

Axis = Union[int, str]

_AXIS_NAMES = {"x": 0, "y": 1, "z": 2}


def _integer(value: object, name: str) -> int:
    # bool is an int, and True/False read well for levels; floats and text are refused.
    if not isinstance(value, int):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    return int(value)


def in_range(value: object, low: int, high: int, name: str) -> int:
    v = _integer(value, name)
    if not low <= v <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {v}")
    return v


def axis(value: Axis) -> int:
    """An axis as "x"/"y"/"z" (either case) or 0 to 2."""
    if isinstance(value, str):
        try:
            return _AXIS_NAMES[value.lower()]
        except KeyError:
            raise ValueError(f"axis must be 'x', 'y', 'z' or 0 to 2, not {value!r}") from None
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"axis must be 'x', 'y', 'z' or 0 to 2, not {value!r}")
    if not 0 <= value <= 2:
        raise ValueError(f"axis must be 'x', 'y', 'z' or 0 to 2, not {value}")
    return value


def count(value: object) -> int:
    return in_range(value, -(2**31), 2**31 - 1, "count")


def byte(value: object, name: str) -> int:
    return in_range(value, 0, 255, name)


def output_number(value: object) -> int:
    return in_range(value, 1, 8, "output")


def debounce(value: object) -> int:
    return in_range(value, 0, 1000, "debounce time (ms)")


def levels(value: Sequence[int]) -> Tuple[int, int, int, int, int]:
    items = tuple(value)
    if len(items) != 5:
        raise ValueError(f"lights take five levels (channels 1 to 5), not {len(items)}")
    return tuple(byte(v, f"light level {i + 1}") for i, v in enumerate(items))  # type: ignore[return-value]


def ipv4(value: object, name: str) -> Tuple[int, int, int, int]:
    try:
        packed = ipaddress.IPv4Address(str(value)).packed
    except ValueError:
        raise ValueError(f"{name} must be a dotted IPv4 address such as 192.168.0.100, not {value!r}") from None
    return (packed[0], packed[1], packed[2], packed[3])


def positive_seconds(value: float, name: str, allow_zero: bool = True) -> float:
    v = float(value)
    if math.isnan(v) or math.isinf(v) or v < 0 or (v == 0 and not allow_zero):
        raise ValueError(f"{name} must be a finite number of seconds {'>= 0' if allow_zero else '> 0'}, not {value}")
    return v


def rate(value: float) -> float:
    v = float(value)
    if math.isnan(v) or math.isinf(v) or v <= 0:
        raise ValueError(f"rate must be a finite number of samples per second > 0, not {value}")
    return v
