#!/usr/bin/env python3
"""Moves a motor and plots its position and velocity live while it moves, then saves the chart.

    python3 move_plot.py [--motor 0] [--to 4000] [--vmax 4000] [--amax 8000] [--png profile.png]

On a desktop the chart updates as the motor moves; without a display (MPLBACKEND=Agg) it is only
written to the PNG file.
"""
import argparse
import time

import matplotlib.pyplot as plt

import kavrilo


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--serial", help="the board's serial number (default: the first board)")
    parser.add_argument("--motor", type=int, default=0)
    parser.add_argument("--to", type=int, default=4000, help="target position in microsteps")
    parser.add_argument("--vmax", type=int, default=4000, help="maximum velocity in Hz")
    parser.add_argument("--amax", type=int, default=8000, help="acceleration in Hz/s")
    parser.add_argument("--png", default="profile.png", help="where to save the chart")
    args = parser.parse_args()

    figure, (position_axes, velocity_axes) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
    position_line, = position_axes.plot([], [], color="tab:blue")
    velocity_line, = velocity_axes.plot([], [], color="tab:orange")
    position_axes.set_ylabel("position / microsteps")
    velocity_axes.set_ylabel("velocity / Hz")
    velocity_axes.set_xlabel("time / s")
    times, positions, velocities = [], [], []
    interactive = plt.get_backend().lower() != "agg"
    if interactive:
        plt.ion()
        plt.show()

    with kavrilo.Board(args.serial) as board:
        motor = board.motor(args.motor)
        motor.v_max, motor.a_max = args.vmax, args.amax
        figure.suptitle(f"board {board.serial}, motor {args.motor}: move to {args.to}")
        start = time.monotonic()

        def plot(state: kavrilo.MotorState) -> None:
            times.append(time.monotonic() - start)
            positions.append(state.position)
            velocities.append(state.velocity)
            if interactive:
                redraw()
                plt.pause(0.001)

        def redraw() -> None:
            position_line.set_data(times, positions)
            velocity_line.set_data(times, velocities)
            for axes in (position_axes, velocity_axes):
                axes.relim()
                axes.autoscale_view()

        reached = motor.move_to(args.to, progress=plot, timeout=120)
        redraw()
    figure.savefig(args.png)
    print(f"motor {args.motor} at {reached}; chart of {len(times)} samples in {args.png}")


if __name__ == "__main__":
    main()
