"""The I2C bus of the simulated board: a 24C02 EEPROM at 0x50 and a temperature sensor at 0x48."""
from __future__ import annotations

import pytest

import kavrilo

EEPROM, SENSOR = 0x50, 0x48


def test_scan_finds_the_slaves_in_7_bit_form(board):
    assert board.i2c.scan() == [SENSOR, EEPROM]


def test_eeprom_page_write_reads_back_and_wraps_inside_its_page(board):
    page = bytes(range(0xA0, 0xA8))
    board.i2c.write(EEPROM, bytes([0x10]) + page)
    assert board.i2c.write_read(EEPROM, bytes([0x10]), 8) == page
    board.i2c.write(EEPROM, bytearray([0x1E, 1, 2, 3]))     # 0x1E, 0x1F, then back to 0x18
    assert board.i2c.write_read(EEPROM, b"\x18", 8) == bytes([3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2])
    board.i2c.write(EEPROM, memoryview(b"\x18"))            # the word address, then a plain read
    assert board.i2c.read(EEPROM, 2) == bytes([3, 0xFF])


def test_temperature_sensor_reads_25_degrees(board):
    raw = board.i2c.write_read(SENSOR, b"\x00", 2)
    assert int.from_bytes(raw, "big", signed=True) / 256 == 25.0


@pytest.mark.parametrize("call", [
    lambda bus: bus.write(0x51, b"\x00"),
    lambda bus: bus.read(0x51, 1),
    lambda bus: bus.write_read(0x51, b"\x00", 1),
])
def test_an_absent_slave_raises_i2c_error_with_the_status_text(board, call):
    with pytest.raises(kavrilo.I2CError) as caught:
        call(board.i2c)
    error = caught.value
    assert error.name in ("ERR_WRI2C_FAILED", "ERR_RDI2C_FAILED", "ERR_WRDI2C_FAILED")
    assert error.i2c_status & 0xFF in (kavrilo.I2CState.ADDR_W_NACK, kavrilo.I2CState.ADDR_R_NACK)
    assert "NOT ACK" in error.i2c_text and error.i2c_text in str(error) and "0x51" in str(error)


@pytest.mark.parametrize("call, error", [
    (lambda bus: bus.write(EEPROM, b""), ValueError),
    (lambda bus: bus.write(EEPROM, bytes(1025)), ValueError),
    (lambda bus: bus.write(EEPROM, "text"), TypeError),
    (lambda bus: bus.write(EEPROM, [1, 2]), TypeError),
    (lambda bus: bus.read(EEPROM, 0), ValueError),
    (lambda bus: bus.read(EEPROM, 1025), ValueError),
    (lambda bus: bus.read(0x80, 1), ValueError),
    (lambda bus: bus.read(-1, 1), ValueError),
    (lambda bus: bus.write_read(EEPROM, b"\x00", 2000), ValueError),
    (lambda bus: setattr(bus, "clock", 100), ValueError),
])
def test_bad_transfers_raise_before_anything_is_sent(board, call, error):
    board.i2c.write(EEPROM, b"\x00\x5A")
    with pytest.raises(error):
        call(board.i2c)
    assert board.i2c.write_read(EEPROM, b"\x00", 1) == b"\x5A"


def test_bus_clock_round_trips(board):
    board.i2c.clock = 400_000
    assert abs(board.i2c.clock - 400_000) < 5000
