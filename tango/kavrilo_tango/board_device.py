"""KavriloBoard: a board as a whole. Its firmware version, ADC inputs and joystick mode, its I2C
bus, and its parameter EEPROM; State ON while it answers, FAULT while it is gone."""
from __future__ import annotations

from typing import List

import numpy
import tango
from tango import AttrWriteType, DevState
from tango.server import attribute, command

import kavrilo

from .device_base import BoardDevice
from .link import Poll


def split_bytes(values: List[int], origin: str) -> bytes:
    """Tango long values 0..255 as bytes."""
    if any(not 0 <= v <= 0xFF for v in values):
        tango.Except.throw_exception("ValueError", "data bytes must be from 0 to 255", origin)
    return bytes(values)


class KavriloBoard(BoardDevice):
    """The board with the serial number `serial`."""

    def init_device(self) -> None:
        self._joystick = kavrilo.JoystickMode.OFF
        super().init_device()

    def evaluate(self, poll: Poll) -> tuple:
        info = poll.board
        return DevState.ON, f"board {info.serial} ({info.product}, {info.version}) answers"

    @attribute(dtype=str, doc="the board's release number, as listed: Vxx.yy")
    def FirmwareVersion(self) -> str:
        self.last_poll("KavriloBoard.FirmwareVersion")
        return self.on_board(lambda b: b.version, "KavriloBoard.FirmwareVersion")

    @attribute(dtype=str, doc="the board's serial number")
    def SerialNumber(self) -> str:
        return self.on_board(lambda b: b.serial, "KavriloBoard.SerialNumber")

    @attribute(dtype=(int,), max_dim_x=3, doc="the three ADC input values")
    def ADC(self) -> List[int]:
        return list(self.on_board(lambda b: b.adc(), "KavriloBoard.ADC"))

    @attribute(dtype=kavrilo.JoystickMode, access=AttrWriteType.READ_WRITE,
               doc="which motors the joystick drives; reads the mode last set here (OFF at start)")
    def JoystickMode(self) -> kavrilo.JoystickMode:
        return self._joystick

    @JoystickMode.write
    def JoystickMode(self, mode: int) -> None:
        self._joystick = self.on_board(lambda b: b.set_joystick(int(mode)), "KavriloBoard.JoystickMode")

    @command(dtype_out=(int,), doc_out="7-bit addresses of the I2C slaves that answer")
    def I2CScan(self) -> List[int]:
        return self.on_board(lambda b: b.i2c.scan(), "KavriloBoard.I2CScan")

    @command(dtype_in=(int,), doc_in="[address, count]: read count bytes (1..1024) from the 7-bit address",
             dtype_out=(numpy.uint8,), doc_out="the bytes read")
    def I2CRead(self, argin: List[int]) -> numpy.ndarray:
        if len(argin) != 2:
            tango.Except.throw_exception("ValueError", "give [address, count]", "KavriloBoard.I2CRead")
        address, count = (int(v) for v in argin)
        data = self.on_board(lambda b: b.i2c.read(address, count), "KavriloBoard.I2CRead")
        return numpy.frombuffer(data, dtype=numpy.uint8)

    @command(dtype_in=(int,), doc_in="[address, byte, byte, ...]: write the bytes to the 7-bit address")
    def I2CWrite(self, argin: List[int]) -> None:
        if len(argin) < 2:
            tango.Except.throw_exception("ValueError", "give [address, byte, ...]", "KavriloBoard.I2CWrite")
        address, data = int(argin[0]), split_bytes([int(v) for v in argin[1:]], "KavriloBoard.I2CWrite")
        self.on_board(lambda b: b.i2c.write(address, data), "KavriloBoard.I2CWrite")

    @command(dtype_in=(int,), doc_in="[address, count, byte, ...]: write the bytes, then read count bytes",
             dtype_out=(numpy.uint8,), doc_out="the bytes read")
    def I2CWriteRead(self, argin: List[int]) -> numpy.ndarray:
        if len(argin) < 3:
            tango.Except.throw_exception("ValueError", "give [address, count, byte, ...]", "KavriloBoard.I2CWriteRead")
        address, count = int(argin[0]), int(argin[1])
        data = split_bytes([int(v) for v in argin[2:]], "KavriloBoard.I2CWriteRead")
        got = self.on_board(lambda b: b.i2c.write_read(address, data, count), "KavriloBoard.I2CWriteRead")
        return numpy.frombuffer(got, dtype=numpy.uint8)

    @command(doc_in="has the board store its motion parameters in its EEPROM")
    def SaveParameters(self) -> None:
        self.on_board(lambda b: b.save_parameters(), "KavriloBoard.SaveParameters")

    @command(doc_in="has the board load its motion parameters from its EEPROM")
    def LoadParameters(self) -> None:
        self.on_board(lambda b: b.load_parameters(), "KavriloBoard.LoadParameters")
