"""Progress callbacks for waits: a progress bar, and a recording of a move to a list of samples,
a CSV file or a plot.

    bar = kavrilo.ProgressBar()                 # tqdm where it is installed, else a plain line
    motor.move_to(4000, progress=bar)

    recording = kavrilo.Recording()
    motor.move_to(4000, progress=recording)
    recording.to_csv("move.csv")
    recording.plot("move.png")                  # needs matplotlib

`kavrilo.progress.both(bar, recording)` gives one callback that calls both.
"""
from __future__ import annotations

import csv
import os
import sys
import time
from typing import IO, Any, Callable, List, NamedTuple, Optional, Union

from .motor import MotorState

Callback = Callable[[MotorState], Any]


def both(*callbacks: Callback) -> Callback:
    """One progress callback that calls each of `callbacks`; it stops the wait when one asks to."""
    def call(state: MotorState) -> bool:
        return any([bool(callback(state)) for callback in callbacks])
    return call


class ProgressBar:
    """A progress bar of a move from where the motor stands at the first poll to its target: a
    tqdm bar where tqdm is installed (Debian's python3-tqdm), else one line on `stream` rewritten
    in place. Use a new one for each move."""

    def __init__(self, description: str = "moving", stream: Optional[IO[str]] = None, use_tqdm: bool = True) -> None:
        self.description = description
        """Shown before the bar."""
        self.stream = stream if stream is not None else sys.stderr
        """Where the bar is drawn."""
        self._tqdm: Any = None
        if use_tqdm:
            try:
                import tqdm
                self._tqdm = tqdm.tqdm
            except ImportError:
                pass
        self._bar: Any = None
        self._start: Optional[int] = None
        self._shown: tuple[float, str] = (-1.0, "")

    @property
    def uses_tqdm(self) -> bool:
        """Whether the bar is drawn by tqdm."""
        return self._tqdm is not None

    def __call__(self, state: MotorState) -> None:
        if self._start is None:
            self._start = state.position
        span = abs(state.target - self._start) or 1
        done = min(abs(state.position - self._start), span)
        if self._tqdm is not None:
            if self._bar is None:
                self._bar = self._tqdm(total=span, desc=self.description, unit="step", file=self.stream,
                                       leave=True)
            self._bar.update(done - self._bar.n)
            if state.position == state.target and state.velocity == 0:
                self._bar.close()
            return
        fraction = done / span
        end = "\n" if state.position == state.target and state.velocity == 0 else ""
        if (fraction, end) != self._shown:
            self._shown = (fraction, end)
            filled = int(fraction * 30)
            self.stream.write(f"\r{self.description} [{'#' * filled}{'.' * (30 - filled)}] {fraction:4.0%} "
                              f"at {state.position}{end}")
            self.stream.flush()


class Sample(NamedTuple):
    """One poll of a recorded move."""

    seconds: float
    """Since the first poll."""
    position: int
    """Microsteps."""
    velocity: int
    """Hz."""
    target: int
    """Microsteps."""


class Recording:
    """A progress callback that keeps every poll of a move as a `Sample` (a plain list, no pandas
    needed); write it as CSV with `to_csv` or draw it with `plot`."""

    FIELDS = ("seconds", "position", "velocity", "target")

    def __init__(self) -> None:
        self.samples: List[Sample] = []
        """The samples, in the order they were taken."""
        self._started: Optional[float] = None

    def __call__(self, state: MotorState) -> None:
        now = time.monotonic()
        if self._started is None:
            self._started = now
        self.samples.append(Sample(now - self._started, state.position, state.velocity, state.target))

    def to_csv(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the samples with a header line: seconds, position, velocity, target."""
        with open(path, "w", newline="") as out:
            writer = csv.writer(out)
            writer.writerow(self.FIELDS)
            writer.writerows((f"{s.seconds:.4f}", s.position, s.velocity, s.target) for s in self.samples)

    def plot(self, path: Optional[Union[str, "os.PathLike[str]"]] = None, title: str = "") -> Any:
        """Position and velocity over time in two charts (matplotlib); saved to `path` when given.
        Returns the matplotlib figure."""
        import matplotlib.pyplot as plt

        figure, (position_axes, velocity_axes) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
        times = [s.seconds for s in self.samples]
        position_axes.plot(times, [s.position for s in self.samples], color="tab:blue", label="position")
        position_axes.plot(times, [s.target for s in self.samples], color="tab:gray", linestyle="--",
                           label="target")
        velocity_axes.plot(times, [s.velocity for s in self.samples], color="tab:orange")
        position_axes.set_ylabel("position / microsteps")
        position_axes.legend(loc="best")
        velocity_axes.set_ylabel("velocity / Hz")
        velocity_axes.set_xlabel("time / s")
        if title:
            figure.suptitle(title)
        if path is not None:
            figure.savefig(path)
        return figure


__all__ = ["ProgressBar", "Recording", "Sample", "both"]
