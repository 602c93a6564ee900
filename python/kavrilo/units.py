"""User units over a motor's microsteps, for the faces that take the scale piece by piece (the
Tango server's Step_per_unit, Sign and Offset): the conversions are the stage profiles' own
(`kavrilo.stages.AxisScale`), so that positions, velocities and accelerations are turned from
the board's units into a user's and back in one place.

The dial is the microstep count over `step_per_unit`, and the user position is
`sign * dial + offset`. Rates (velocities in Hz, accelerations in Hz/s) scale with
`step_per_unit` only: a rate has no sign of its own and no offset.

    scale = Scale(step_per_unit=3200, sign=-1, offset=10.0)   # 3200 microsteps per mm
    scale.position(6400)        # 8.0 mm
    scale.steps(8.0)            # 6400
    scale.rate(16000)           # 5.0 mm/s
    scale.hz(5.0)               # 16000
"""
from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Tuple

from .stages import AxisScale


@dataclass(frozen=True)
class Scale:
    """Microsteps per user unit, the direction of the user axis (+1 or -1), and the user position
    of microstep 0."""

    step_per_unit: float = 1.0
    sign: int = 1
    offset: float = 0.0

    def __post_init__(self) -> None:
        if not math.isfinite(self.step_per_unit) or self.step_per_unit <= 0:
            raise ValueError(f"step_per_unit must be a finite number above 0 (the direction is the sign), "
                             f"not {self.step_per_unit}")
        if self.sign not in (1, -1):
            raise ValueError(f"sign must be 1 or -1, not {self.sign}")
        if not math.isfinite(self.offset):
            raise ValueError(f"offset must be a finite number, not {self.offset}")

    @property
    def _axis(self) -> AxisScale:
        return AxisScale(self.step_per_unit, self.offset, self.sign)

    # -- positions -------------------------------------------------------------------------

    def dial(self, steps: int) -> float:
        """The dial position of a microstep count: before sign and offset."""
        return AxisScale(self.step_per_unit).user_of(steps)

    def position(self, steps: int) -> float:
        """The user position of a microstep count."""
        return self._axis.user_of(steps)

    def dial_steps(self, dial: float) -> int:
        """The microstep count nearest to a dial position."""
        return _held(AxisScale(self.step_per_unit).steps_of(dial), dial)

    def steps(self, position: float) -> int:
        """The microstep count nearest to a user position."""
        return _held(self._axis.steps_of(position), position)

    def offset_for(self, position: float, steps: int) -> float:
        """The offset that makes microstep count `steps` read as user position `position`."""
        return position - self.sign * self.dial(steps)

    def position_range(self, low_steps: int, high_steps: int) -> Tuple[float, float]:
        """The user positions of a microstep range, lowest first (a negative sign turns it round)."""
        ends = sorted((self.position(low_steps), self.position(high_steps)))
        return ends[0], ends[1]

    # -- rates -----------------------------------------------------------------------------

    def rate(self, hz: float) -> float:
        """A velocity (Hz) or acceleration (Hz/s) in user units per second (per second)."""
        return self._axis.unit_rate_of(hz)

    def hz(self, rate: float) -> int:
        """The whole Hz (or Hz/s) nearest to a rate in user units."""
        value = self._axis.step_rate_of(rate)
        if not math.isfinite(value):
            raise ValueError(f"the rate must be a finite number, not {rate}")
        return int(round(value))


def _held(steps, position: float) -> int:
    if steps is None:
        raise ValueError(f"{position} is no position the board's position register holds")
    return int(steps)


__all__ = ["Scale"]
