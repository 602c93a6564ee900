"""Named values of the board: switch bits, ramp modes, homing modes and states, joystick modes, I2C
master states and board watch events. Their members and values come from the C headers' macros
(through the generated declarations), so they are the library's own."""
from __future__ import annotations

import enum
from typing import Dict, Iterable, Type, TypeVar

from ._declarations import INTEGERS

E = TypeVar("E", bound=enum.IntEnum)


def members(prefix: str, exclude: Iterable[str] = ()) -> Dict[str, int]:
    """The header's macros named `prefix`NAME, as NAME: value."""
    skip = set(exclude)
    return {name[len(prefix):]: value for name, value in INTEGERS.items()
            if name.startswith(prefix) and name[len(prefix):] not in skip}


def _make(kind: Type[E], name: str, values: Dict[str, int], doc: str) -> Type[E]:
    made = kind(name, values, module=__name__)  # type: ignore[call-overload]
    made.__doc__ = doc
    return made


Switch = _make(enum.IntFlag, "Switch", members("KAVRILO_SWITCH_"),
               "A motor's reference switches that are active (getswitch, two bits per motor).")
RefConf = _make(enum.IntFlag, "RefConf", members("KAVRILO_REF_"),
                "A motor's reference switch configuration (ref_conf).")
RampMode = _make(enum.IntEnum, "RampMode", members("KAVRILO_RAMP_MODE_"),
                 "How a motor's ramp generator drives it.")
HomingMode = _make(enum.IntFlag, "HomingMode", members("KAVRILO_HOMING_MODE_"),
                   "The mode bits of a homing run: direction, and whether to back off the switch.")
HomingState = _make(enum.IntEnum, "HomingState",
                    {k: v for k, v in members("KAVRILO_HOMING_").items() if not k.startswith("MODE_")},
                    "A motor's homing state as the board reports it.")
JoystickMode = _make(enum.IntEnum, "JoystickMode", members("KAVRILO_JOYSTICK_"),
                     "Which motors the joystick drives.")
Status = _make(enum.IntFlag, "Status", members("KAVRILO_STATUS_"),
               "Flags of the TMC428 status byte that concern the whole chip.")
I2CState = _make(enum.IntEnum, "I2CState",
                 members("KAVRILO_I2C_", exclude=("MIN_COUNT", "MAX_COUNT", "SCAN_CAPACITY")),
                 "A state of the board's I2C master (each byte of an I2C status word).")
BoardEventKind = _make(enum.IntEnum, "BoardEventKind",
                       {"ARRIVED": INTEGERS["KAVRILO_BOARD_ARRIVED"],
                        "REMOVED": INTEGERS["KAVRILO_BOARD_REMOVED"],
                        "CHANGED": INTEGERS["KAVRILO_BOARDS_CHANGED"]},
                       "What a board watch event tells.")
BoardSource = _make(enum.IntEnum, "BoardSource",
                    {"NONE": 0,
                     "SIMULATED": INTEGERS["KAVRILO_BOARD_SIMULATED"],
                     "HIDRAW": INTEGERS["KAVRILO_BOARD_HIDRAW"]},
                    "Where a board watch event's board lives.")

