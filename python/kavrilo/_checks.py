"""Argument checks done before anything is sent: a wrong type raises TypeError, a value outside
what the board takes raises ValueError. Each returns the value in the form the library takes."""
from __future__ import annotations

import math
import numbers
from typing import Any, Optional

from ._declarations import INTEGERS

MOTOR_COUNT = INTEGERS["KAVRILO_MOTOR_COUNT"]
POSITION_MIN = INTEGERS["KAVRILO_POSITION_MIN"]
POSITION_MAX = INTEGERS["KAVRILO_POSITION_MAX"]
I2C_MAX_COUNT = INTEGERS["KAVRILO_I2C_MAX_COUNT"]
I2C_MIN_COUNT = INTEGERS["KAVRILO_I2C_MIN_COUNT"]
UINT32_MAX = 0xFFFFFFFF


def integer(value: Any, what: str, low: int, high: int) -> int:
    """An integer from `low` to `high` (bools and floats are refused: they are mistakes here)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}")
    number = int(value)
    if not low <= number <= high:
        raise ValueError(f"{what} must be from {low} to {high}, not {number}")
    return number


def motor(number: Any) -> int:
    return integer(number, "the motor number", 0, MOTOR_COUNT - 1)


def position(value: Any, what: str = "the position") -> int:
    return integer(value, f"{what} (microsteps)", POSITION_MIN, POSITION_MAX)


def seconds_to_ms(value: Any, what: str) -> int:
    """Milliseconds of a duration in seconds, at least 1 ms unless it is 0."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what} must be a number of seconds, not {type(value).__name__}")
    if not math.isfinite(value) or value < 0:
        raise ValueError(f"{what} must be a finite number of seconds, 0 or more, not {value}")
    ms = math.ceil(float(value) * 1000)
    if ms > UINT32_MAX:
        raise ValueError(f"{what} must be at most {UINT32_MAX / 1000:.0f} seconds")
    return ms


def optional_seconds(value: Optional[Any], what: str) -> Optional[float]:
    if value is None:
        return None
    return seconds_to_ms(value, what) / 1000


def data(value: Any, what: str = "the data") -> bytes:
    """Bytes for an I2C write: a bytes-like object of 1 to 1024 bytes."""
    if isinstance(value, str) or not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what} must be bytes, bytearray or memoryview, not {type(value).__name__}")
    raw = bytes(value)
    if not I2C_MIN_COUNT <= len(raw) <= I2C_MAX_COUNT:
        raise ValueError(f"{what} must hold {I2C_MIN_COUNT} to {I2C_MAX_COUNT} bytes, not {len(raw)}")
    return raw


def count(value: Any, what: str = "the byte count") -> int:
    return integer(value, what, I2C_MIN_COUNT, I2C_MAX_COUNT)


def i2c_address(value: Any) -> int:
    """A 7-bit I2C address (as i2cdetect shows it); returned in the library's 8-bit form."""
    return integer(value, "the I2C address (7-bit)", 0, 0x7F) << 1
