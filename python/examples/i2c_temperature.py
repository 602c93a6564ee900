#!/usr/bin/env python3
"""Reads an LM75-style temperature sensor on the board's I2C bus.

    python3 i2c_temperature.py [--address 0x48] [--count 5] [--interval 1.0]
"""
import argparse
import time

import kavrilo

TEMPERATURE_REGISTER = 0x00


def celsius(raw: bytes) -> float:
    """The sensor's two bytes, most significant first, in 1/256 degC."""
    return int.from_bytes(raw, "big", signed=True) / 256


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--serial", help="the board's serial number (default: the first board)")
    parser.add_argument("--address", type=lambda text: int(text, 0), default=0x48, help="7-bit address")
    parser.add_argument("--count", type=int, default=5)
    parser.add_argument("--interval", type=float, default=1.0, help="seconds between readings")
    args = parser.parse_args()

    with kavrilo.Board(args.serial) as board:
        if args.address not in board.i2c.scan():
            raise SystemExit(f"no I2C device answers at 0x{args.address:02X}")
        for reading in range(args.count):
            raw = board.i2c.write_read(args.address, bytes([TEMPERATURE_REGISTER]), 2)
            print(f"{celsius(raw):.2f} degC")
            if reading + 1 < args.count:
                time.sleep(args.interval)


if __name__ == "__main__":
    main()
