#!/usr/bin/env python3
"""A homing sequence: each motor in turn searches its left reference switch, backs off it and makes
the place where it then stands 0 (the board runs one homing at a time); then all three move to a
working position at once.

    python3 homing.py [--velocity 3000] [--vmax HZ] [--amax HZ_PER_S] [--back-off 200] [--park 1000]
"""
import argparse

import kavrilo


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--serial", help="the board's serial number (default: the first board)")
    parser.add_argument("--velocity", type=int, default=3000, help="search velocity in Hz")
    parser.add_argument("--vmax", type=int, help="maximum velocity in Hz (default: keep the motor's)")
    parser.add_argument("--amax", type=int, help="acceleration in Hz/s (default: keep the motor's)")
    parser.add_argument("--back-off", type=int, default=kavrilo.HOMING_BACK_OFF_DEFAULT,
                        help="microsteps to move off the switch")
    parser.add_argument("--park", type=int, default=1000, help="working position after homing")
    args = parser.parse_args()

    with kavrilo.Board(args.serial) as board:
        for motor in board.motors:
            if args.vmax:
                motor.v_max = args.vmax
            if args.amax:
                motor.a_max = args.amax
            try:
                rest = motor.home(direction="left", velocity=args.velocity, back_off=args.back_off,
                                  timeout=60)
            except kavrilo.HomingError as error:
                raise SystemExit(f"stopped: {error}")
            print(f"motor {motor.number}: homed, at {rest}")
        reached = board.move({motor.number: args.park for motor in board.motors}, timeout=60)
        for number, position in reached.items():
            print(f"motor {number}: at {position}")


if __name__ == "__main__":
    main()
