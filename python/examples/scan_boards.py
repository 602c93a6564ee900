#!/usr/bin/env python3
"""Lists every board, opens each in turn and shows its motors and the devices on its I2C bus.

    python3 scan_boards.py
"""
import kavrilo


def main() -> None:
    listed = kavrilo.boards()
    if not listed:
        raise SystemExit("no board found: connect one, or start the simulated one with kavrilo-sim")
    for info in listed:
        print(f"[{info.index}] {info.serial}  {info.product} ({info.vendor}) {info.version}")
        try:
            with kavrilo.Board(info.serial) as board:
                for motor in board.motors:
                    state = motor.state
                    print(f"    motor {motor.number}: at {state.position}, {state.velocity} Hz, "
                          f"v_max {state.v_max} Hz, a_max {state.a_max} Hz/s, switches {state.switches!r}")
                devices = ", ".join(f"0x{a:02X}" for a in board.i2c.scan()) or "none"
                print(f"    I2C devices: {devices}")
        except kavrilo.KavriloError as error:
            print(f"    cannot open it: {error}")


if __name__ == "__main__":
    main()
