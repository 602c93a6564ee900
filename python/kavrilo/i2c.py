"""The board's I2C bus: scan, write, read, write-then-read, and the bus clock. Addresses are 7-bit
(as i2cdetect shows them); data is `bytes`."""
from __future__ import annotations

import ctypes
from typing import List

from . import _checks
from ._connection import Connection
from ._declarations import INTEGERS
from ._library import library
from .errors import I2CError, error_class

SCAN_CAPACITY = INTEGERS["KAVRILO_I2C_SCAN_CAPACITY"]


def status_text(status: int) -> str:
    """The text of an I2C status word: the earlier state's, then the last state's."""
    text = library().geti2cstatusstring(status & 0xFFFF)
    return text.decode("utf-8", "replace") if isinstance(text, bytes) else ""


class I2CBus:
    """`board.i2c`: the board's I2C bus."""

    def __init__(self, connection: Connection) -> None:
        self.connection = connection
        """The board's connection, which every transaction goes through."""

    def _transaction(self, function: str, address7: int, *args: object, status: ctypes.c_uint16,
                     what: str) -> None:
        code = self.connection.invoke(function, *args, self.connection.timeout_ms)
        if code == 0:
            return
        context = f"{what} at I2C address 0x{address7:02X}"
        if error_class(code) is I2CError:
            raise I2CError(code, context, status.value, status_text(status.value))
        raise error_class(code)(code, context)

    def scan(self) -> List[int]:
        """The 7-bit addresses of the slaves that answer, ascending."""
        found = (ctypes.c_uint8 * SCAN_CAPACITY)()
        count = ctypes.c_uint8()
        self.connection.call("scani2c", found, ctypes.byref(count), context="scanning the I2C bus")
        return sorted(address >> 1 for address in found[:count.value])

    def write(self, address: int, data: bytes) -> None:
        """Writes `data` (1 to 1024 bytes) to the slave."""
        slave, raw = _checks.i2c_address(address), _checks.data(data)
        status = ctypes.c_uint16()
        buffer = (ctypes.c_uint8 * len(raw)).from_buffer_copy(raw)
        self._transaction("writei2c", address, slave, buffer, len(raw), ctypes.byref(status),
                          status=status, what=f"writing {len(raw)} bytes")

    def read(self, address: int, count: int) -> bytes:
        """Reads `count` bytes (1 to 1024) from the slave."""
        slave, wanted = _checks.i2c_address(address), _checks.count(count)
        buffer = (ctypes.c_uint8 * wanted)()
        got, status = ctypes.c_uint16(wanted), ctypes.c_uint16()
        self._transaction("readi2c", address, slave, buffer, ctypes.byref(got), ctypes.byref(status),
                          status=status, what=f"reading {wanted} bytes")
        return bytes(buffer[:min(got.value, wanted)])

    def write_read(self, address: int, data: bytes, count: int) -> bytes:
        """Writes `data`, then reads `count` bytes, in one transaction (a repeated start)."""
        slave, raw, wanted = _checks.i2c_address(address), _checks.data(data), _checks.count(count)
        out = (ctypes.c_uint8 * len(raw)).from_buffer_copy(raw)
        buffer = (ctypes.c_uint8 * wanted)()
        got, status = ctypes.c_uint16(wanted), ctypes.c_uint16()
        self._transaction("wrdi2c", address, slave, out, len(raw), buffer, ctypes.byref(got),
                          ctypes.byref(status), status=status, what=f"writing {len(raw)} and reading {wanted} bytes")
        return bytes(buffer[:min(got.value, wanted)])

    @property
    def clock(self) -> int:
        """The bus clock in Hz (500 to about 1000000)."""
        freq = ctypes.c_uint32()
        self.connection.call("getscl", ctypes.byref(freq), context="reading the I2C clock")
        return freq.value

    @clock.setter
    def clock(self, hz: int) -> None:
        self.connection.call("setscl", _checks.integer(hz, "the I2C clock (Hz)", 500, 1_000_000),
                        context="setting the I2C clock")


__all__ = ["I2CBus", "status_text"]
