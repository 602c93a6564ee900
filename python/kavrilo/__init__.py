"""kavrilo: the Kavrilo stepper-motor controller board from Python.

    import kavrilo
    print(kavrilo.boards())
    with kavrilo.Board() as board:
        board.motor(0).move_to(4000)

Positions are in microsteps, velocities in Hz (microsteps per second), accelerations in Hz per
second. A failed call raises KavriloError (or one of its subclasses) with the library's result
code, its name and a sentence that says what to do.
"""
from ._checks import MOTOR_COUNT, POSITION_MAX, POSITION_MIN
from ._declarations import VERSION as __version__
from ._library import LibraryLoadError, library
from .board import Board, BoardInfo, boards
from .errors import (BoardBusyError, BoardNotFoundError, HomingInProgressError, I2CError, JoystickModeError, KavriloError,
                     KavriloTimeoutError, KavriloValueError, NotConnectedError, WaitCancelledError,
                     WaitTimeoutError)
from .flags import (BoardEventKind, BoardSource, HomingMode, HomingState, I2CState, JoystickMode, RampMode,
                    RefConf, Status, Switch)
from .i2c import I2CBus, status_text
from .motor import CoilCurrents, HomingError, Limits, Motor, MotorState
from .stages import (Axis, AxisProfile, AxisScale, AxisValueError, ProfileError, StageProfile, load_profile,
                     parse_profile)
from .watch import BoardEvent, BoardWatch


def version() -> str:
    """The version of the loaded library (kavrilo_version)."""
    return library().require("kavrilo_version")().decode("ascii")


__all__ = [
    "Board", "BoardInfo", "boards", "version", "library", "LibraryLoadError",
    "MOTOR_COUNT", "POSITION_MIN", "POSITION_MAX",
    "KavriloError", "BoardNotFoundError", "BoardBusyError", "NotConnectedError", "KavriloTimeoutError", "WaitTimeoutError",
    "WaitCancelledError", "HomingInProgressError", "JoystickModeError", "I2CError", "KavriloValueError",
    "HomingError", "Motor", "MotorState", "CoilCurrents", "Limits", "I2CBus", "status_text",
    "BoardWatch", "BoardEvent", "BoardEventKind", "BoardSource",
    "Axis", "AxisProfile", "AxisScale", "AxisValueError", "ProfileError", "StageProfile", "load_profile",
    "parse_profile",
    "Switch", "RefConf", "RampMode", "HomingMode", "HomingState", "JoystickMode", "Status", "I2CState",
]
