"""kavrilo: the Kavrilo stepper-motor controller board from Python.

    import kavrilo
    print(kavrilo.boards())
    with kavrilo.Board() as board:
        board.motor(0).move_to(4000)

Positions are in microsteps, velocities in Hz (microsteps per second), accelerations in Hz per
second. A failed call raises KavriloError (or one of its subclasses) with the library's result
code, its name and a sentence that says what to do. The `kavrilo` logger traces every call to the
library at DEBUG level.
"""
from ._checks import MOTOR_COUNT, POSITION_MAX, POSITION_MIN
from ._declarations import VERSION as __version__
from ._library import LibraryLoadError, library
from .board import Board, BoardInfo, boards, close_all
from .errors import (BoardBusyError, BoardNotFoundError, HomingError, HomingInProgressError, I2CError,
                     JoystickModeError, KavriloError, KavriloTimeoutError, KavriloValueError, MoveInterruptedError,
                     NotConnectedError, SeveralBoardsError, WaitCancelledError, WaitTimeoutError)
from .flags import (BoardEventKind, BoardSource, HomingMode, HomingState, I2CState, JoystickMode, RampMode,
                    RefConf, Status, Switch)
from .i2c import I2CBus, status_text
from .motor import (HOMING_BACK_OFF_DEFAULT, CoilCurrents, Direction, Limits, Motor, MotorState,
                    ValueAdjustedWarning)
from .progress import ProgressBar, Recording, Sample
from .stages import (Axis, AxisProfile, AxisScale, AxisValueError, ProfileError, StageProfile, load_profile,
                     parse_profile)
from .watch import BoardEvent, BoardWatch


def version() -> str:
    """The version of the loaded library (kavrilo_version)."""
    text = library().require("kavrilo_version")()
    return text.decode("ascii") if isinstance(text, bytes) else ""


__all__ = [
    "Board", "BoardInfo", "boards", "close_all", "version", "library", "LibraryLoadError",
    "MOTOR_COUNT", "POSITION_MIN", "POSITION_MAX", "HOMING_BACK_OFF_DEFAULT",
    "KavriloError", "BoardNotFoundError", "SeveralBoardsError", "BoardBusyError", "NotConnectedError",
    "KavriloTimeoutError", "WaitTimeoutError", "WaitCancelledError", "MoveInterruptedError", "HomingInProgressError",
    "JoystickModeError", "I2CError", "KavriloValueError", "HomingError", "ValueAdjustedWarning",
    "Motor", "MotorState", "CoilCurrents", "Limits", "Direction", "I2CBus", "status_text",
    "ProgressBar", "Recording", "Sample",
    "BoardWatch", "BoardEvent", "BoardEventKind", "BoardSource",
    "Axis", "AxisProfile", "AxisScale", "AxisValueError", "ProfileError", "StageProfile", "load_profile",
    "parse_profile",
    "Switch", "RefConf", "RampMode", "HomingMode", "HomingState", "JoystickMode", "Status", "I2CState",
]
