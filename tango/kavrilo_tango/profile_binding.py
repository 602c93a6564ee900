"""A motor device's axis in the stage profile: which file is read, which axis is the device's, and
what the axis gives the device (its unit, scale, soft limits, rates, homing and coil currents).

The profile is the one the kavrilo tool and the package read: the device's `profile` property,
else $KAVRILO_PROFILE, else $XDG_CONFIG_HOME/kavrilo/stages.toml. Only that last, default place
may hold no file (the device then keeps its own settings); a file the property or the
environment names must be there."""
from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Dict, Optional, Tuple

from kavrilo.stages import AxisProfile, StageProfile, homing_on_board, load_profile, profile_path
from kavrilo.units import Scale

# The profile's names of the coil currents, and kavrilo.CoilCurrents' fields they set.
CURRENT_FIELDS = {"agtat": "above_threshold", "aleat": "below_threshold", "v0": "standstill"}


class BindingError(ValueError):
    """The device names an axis the profile does not hold, or one of another board."""


def find_profile(given: str) -> Optional[StageProfile]:
    """The stage profile for a device whose `profile` property is `given`; None when nothing names
    one and the default place holds no file. Raises kavrilo.ProfileError for a profile with a
    fault or a named file that is not there."""
    named = bool(given) or bool(os.environ.get("KAVRILO_PROFILE"))
    path = profile_path(given or None)
    if path is None or (not named and not os.path.exists(path)):
        return None
    return load_profile(path)


def axis_place(profile: StageProfile, axis: AxisProfile) -> str:
    """Where an axis is written: "PATH:LINE"."""
    return f"{profile.path}:{axis.line}"


def find_axis(profile: StageProfile, name: str, serial: str, motor: int) -> Optional[AxisProfile]:
    """The axis named `name`, else (`name` empty) the one of motor `motor` of board `serial`; None
    when no axis is that motor's. A named axis that the profile lacks, or that is another motor or
    on another board than `serial` (where one is given), raises BindingError."""
    if not name:
        return next((a for a in profile.axes if serial and a.board == serial and a.motor == motor), None)
    axis = next((a for a in profile.axes if a.name == name), None)
    if axis is None:
        held = ", ".join(f"{a.name} (line {a.line})" for a in profile.axes)
        raise BindingError(f"{profile.path}: no axis '{name}' (the axis property); it names {held}")
    if (serial and axis.board != serial) or axis.motor != motor:
        device = f"motor {motor} of board {serial}" if serial else f"motor {motor}"
        raise BindingError(f"{axis_place(profile, axis)}: axis '{name}' is motor {axis.motor} of board {axis.board}, "
                           f"not {device} (the device's serial and motor properties)")
    return axis


@dataclass(frozen=True)
class AxisBinding:
    """What a profile axis gives its device, in the device's own terms."""

    profile: StageProfile
    axis: AxisProfile

    @property
    def place(self) -> str:
        return axis_place(self.profile, self.axis)

    @property
    def description(self) -> str:
        """Which axis of which file the device's scale comes from, for its Status and StageAxis."""
        return f"axis {self.axis.name} of {self.place}"

    @property
    def scale(self) -> Scale:
        scale = self.axis.scale
        return Scale(step_per_unit=scale.steps_per_unit, sign=scale.sign, offset=scale.offset)

    @property
    def soft_limits(self) -> Tuple[float, ...]:
        limits = self.axis.limits
        return () if limits is None else (limits.lower, limits.upper)

    @property
    def rates(self) -> Dict[str, float]:
        """The board's parameter -> the rate in user units (per second) the profile gives it."""
        given = {"v_max": self.axis.velocity, "a_max": self.axis.acceleration}
        return {parameter: rate for parameter, rate in given.items() if rate is not None}

    @property
    def currents(self) -> Dict[str, int]:
        """kavrilo.CoilCurrents' field -> the code the profile gives it."""
        return {CURRENT_FIELDS[key]: code for key, code in self.axis.currents.items()}

    def homing(self, direction: str, velocity_hz: int, back_off_steps: int) -> Tuple[str, int, int]:
        """The homing direction, velocity (Hz) and back-off (microsteps): the profile's where it
        gives them (its velocity and back-off are in user units), else the ones passed."""
        given = homing_on_board(self.axis)
        return (given.get("direction", direction), given.get("velocity", velocity_hz),
                given.get("back_off", back_off_steps))


__all__ = ["AxisBinding", "BindingError", "CURRENT_FIELDS", "axis_place", "find_axis", "find_profile"]
