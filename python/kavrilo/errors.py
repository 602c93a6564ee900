"""The exceptions a failed call raises, each carrying the library's result code, the code's name and
the library's sentence about it (what went wrong and what to do)."""
from __future__ import annotations

from typing import Any, Dict, Optional, Sequence, Type

from ._declarations import INTEGERS
from ._library import library

# Every result code by value: SUCCESS, the board commands' ERR_ codes, the helpers' KAVRILO_ERR_ codes.
CODE_NAMES: Dict[int, str] = {
    value: name for name, value in INTEGERS.items()
    if name == "SUCCESS" or name.startswith("ERR_") or name.startswith("KAVRILO_ERR_")
}
CODES: Dict[str, int] = {name: value for value, name in CODE_NAMES.items()}


# What to do, in the package's terms, where the library's sentence names a C function or a
# command of the kavrilo tool.
_LIST = "kavrilo.boards() lists the attached boards with their serial numbers and indices"
_NO_SLAVE = "no slave acknowledged: board.i2c.scan() lists the addresses that answer"
_CLOSED = ("the board is closed, or it stopped answering: open it again with kavrilo.Board(), or "
           "board.reconnect() once it is back")
PYTHON_SENTENCES: Dict[str, str] = {
    "ERR_NO_DEVICES_ATTACHED": "no board found: connect a board, or start kavrilo-sim "
                               "(kavrilo.testing.simulator in a pytest suite)",
    "ERR_DEVICE_CLOSED": _CLOSED,
    "ERR_INVALID_WR_HANDLE": _CLOSED,
    "ERR_INVALID_DEVICE_INDEX": _LIST,
    "ERR_DEVICE_INDEX_OUT_OF_RANGE": _LIST,
    "ERR_SERIAL_NUM_NOT_FOUND": _LIST,
    "ERR_DEVICE_NOT_CONNECTED": "the board stopped answering: check its USB cable, or whether kavrilo-sim "
                                "still runs; board.reconnect() opens it again once it is back",
    "ERR_USB_READ_TIMEOUT": "the board did not answer in time: give the Board a longer timeout (seconds), "
                            "or check its USB cable, or whether kavrilo-sim still runs",
    "ERR_WRI2C_FAILED": _NO_SLAVE,
    "ERR_RDI2C_FAILED": _NO_SLAVE,
    "ERR_WRDI2C_FAILED": _NO_SLAVE,
    "ERR_UNABLE_TO_READ_FROM_EEPROM": "the board could not read its EEPROM: save the parameters once with "
                                      "board.save_parameters()",
    "ERR_HOMING_IN_PROCESS": "a homing run is going on: wait for it to end (motor.wait()), or end it "
                             "(motor.stop())",
    "ERR_JOYSTICK_MODE": "the board is in joystick mode: leave it with "
                         "board.set_joystick(kavrilo.JoystickMode.OFF)",
    "KAVRILO_ERR_OUT_OF_RANGE": "the value is more than the motor's register holds at its divisors: "
                                "motor.limits gives the largest",
    "KAVRILO_ERR_WAIT_TIMEOUT": "the motor did not arrive within the wait: wait longer (timeout=, in "
                                "seconds), or check its v_max, a_max and reference switches",
    "KAVRILO_ERR_WAIT_CANCELLED": "the wait was cancelled by its progress callback (it returned a true "
                                  "value); the motor goes on",
    "KAVRILO_ERR_NOT_AT_TARGET": "the motor stands short of its target and will not move on: a reference "
                                 "switch holds it (motor.switches), or its ramp mode is VELOCITY or HOLD "
                                 "(motor.move_to() sets RAMP)",
}


def code_name(code: int) -> str:
    """The name of a result code ("ERR_HOMING_IN_PROCESS"); "UNKNOWN ERROR CODE" for others."""
    return CODE_NAMES.get(code, "UNKNOWN ERROR CODE")


def code_sentence(code: int) -> str:
    """What went wrong and what to do, in the package's terms; else the library's sentence, or
    the code's name where the library has no helper interface."""
    if code_name(code) in PYTHON_SENTENCES:
        return PYTHON_SENTENCES[code_name(code)]
    lib = library()
    if lib.has("kavrilo_strerror"):
        text = lib.kavrilo_strerror(code)
    else:
        text = lib.geterrorstring(code)
    return text.decode("utf-8", "replace") if isinstance(text, bytes) and text else code_name(code)


class KavriloError(Exception):
    """A call the library or the board refused or could not carry out."""

    def __init__(self, code: int, context: str = "", sentence: Optional[str] = None) -> None:
        self.code = code
        self.name = code_name(code)
        self.sentence = sentence if sentence is not None else code_sentence(code)
        self.context = context
        where = f"{context}: " if context else ""
        super().__init__(f"{where}{self.name} (0x{code:05X}): {self.sentence}")


class BoardNotFoundError(KavriloError, LookupError):
    """No board, or none with the serial number or index asked for."""


class SeveralBoardsError(KavriloError, LookupError):
    """`Board()` without a serial number or index while several boards are attached; `boards`
    lists them. Name one: `Board("SIM0001")` or `Board(index=1)`."""

    def __init__(self, boards: Sequence[Any]) -> None:
        self.boards = list(boards)
        listed = ", ".join(f"{b.serial} (index {b.index})" for b in self.boards)
        super().__init__(CODES["KAVRILO_ERR_INVALID_ARGUMENT"], "opening a board",
                         f"{len(self.boards)} boards are attached ({listed}): name one, "
                         f"Board({self.boards[0].serial!r}) or Board(index={self.boards[0].index})")


class BoardBusyError(KavriloError):
    """Another program (or another `Board` of this one) has the board open; `holder` is the
    holding process's id, 0 if unknown."""

    def __init__(self, code: int, context: str = "", holder: int = 0, sentence: Optional[str] = None) -> None:
        self.holder = holder
        super().__init__(code, context, sentence)


class NotConnectedError(KavriloError, ConnectionError):
    """The board is gone (unplugged, its simulator stopped) or was closed."""


class KavriloTimeoutError(KavriloError, TimeoutError):
    """The board did not answer a command in time."""


class WaitTimeoutError(KavriloTimeoutError):
    """The motor did not arrive (or its homing run did not end) within the wait."""


class WaitCancelledError(KavriloError):
    """The progress callback asked to stop waiting; the motor goes on."""


class HomingInProgressError(KavriloError):
    """The board refuses the command while a homing run goes on."""


class JoystickModeError(KavriloError):
    """The board refuses the command while the joystick drives the motors."""


class I2CError(KavriloError):
    """An I2C transaction failed on the bus; `i2c_status` is the master's status word."""

    def __init__(self, code: int, context: str = "", i2c_status: int = 0, i2c_text: str = "") -> None:
        self.i2c_status = i2c_status
        self.i2c_text = i2c_text
        super().__init__(code, context)
        if i2c_text:
            self.args = (f"{self.args[0]} [I2C status 0x{i2c_status:04X}: {i2c_text}]",)


class KavriloValueError(KavriloError, ValueError):
    """The library refused a value before it sent anything."""


class MoveInterruptedError(KavriloError):
    """A waited move ended short of its target: stopped from another thread or program, held by
    a reference switch, or left in a ramp mode that does not go there. `position` is where the
    motor stands, `target` where it was sent."""

    def __init__(self, motor: int, position: int, target: int, reason: str = "") -> None:
        self.motor = motor
        self.position = position
        self.target = target
        sentence = (f"motor {motor} stopped at {position} microsteps, {abs(target - position)} short of its "
                    f"target {target}{': ' + reason if reason else ''}")
        super().__init__(CODES["KAVRILO_ERR_NOT_AT_TARGET"], f"moving motor {motor} to {target}", sentence)


class HomingError(KavriloError, RuntimeError):
    """A homing run ended without homing the motor (aborted, or no switch found); `state` is
    its homing state."""

    def __init__(self, motor: int, state: Any) -> None:
        self.motor = motor
        self.state = state
        reason = {"ABORTED": "was aborted (motor.stop(), or another program stopped it)",
                  "FAILED": "failed: no reference switch found (check the direction and motor.switch_settings)"}
        name = getattr(state, "name", str(state))
        super().__init__(CODES["KAVRILO_ERR_NOT_AT_TARGET"], f"homing motor {motor}",
                         f"the homing run of motor {motor} {reason.get(name, 'ended ' + name)}")


_CLASSES: Dict[str, Type[KavriloError]] = {
    "ERR_NO_DEVICES_ATTACHED": BoardNotFoundError,
    "ERR_SERIAL_NUM_NOT_FOUND": BoardNotFoundError,
    "ERR_INVALID_DEVICE_INDEX": BoardNotFoundError,
    "ERR_DEVICE_INDEX_OUT_OF_RANGE": BoardNotFoundError,
    "ERR_DEVICE_NOT_CONNECTED": NotConnectedError,
    "ERR_DEVICE_CLOSED": NotConnectedError,
    "ERR_INVALID_WR_HANDLE": NotConnectedError,
    "ERR_INVALID_RD_HANDLE": NotConnectedError,
    "ERR_USB_WRITE_TIMEOUT": KavriloTimeoutError,
    "ERR_USB_READ_TIMEOUT": KavriloTimeoutError,
    "ERR_RD_TH_TIMEOUT": KavriloTimeoutError,
    "KAVRILO_ERR_WAIT_TIMEOUT": WaitTimeoutError,
    "KAVRILO_ERR_WAIT_CANCELLED": WaitCancelledError,
    "KAVRILO_ERR_NOT_AT_TARGET": KavriloError,
    "ERR_HOMING_IN_PROCESS": HomingInProgressError,
    "ERR_JOYSTICK_MODE": JoystickModeError,
    "ERR_WRI2C_FAILED": I2CError,
    "ERR_RDI2C_FAILED": I2CError,
    "ERR_WRDI2C_FAILED": I2CError,
    "ERR_CHK_SLAVE_ADDR": I2CError,
    "ERR_WRI2C_INVALID_SIZE": KavriloValueError,
    "ERR_RDI2C_INVALID_SIZE": KavriloValueError,
    "ERR_INVALID_SCL_FREQUENCY": KavriloValueError,
    "KAVRILO_ERR_INVALID_ARGUMENT": KavriloValueError,
    "KAVRILO_ERR_OUT_OF_RANGE": KavriloValueError,
}


def error_class(code: int) -> Type[KavriloError]:
    """The exception class of a result code."""
    return _CLASSES.get(code_name(code), KavriloError)


def check(code: int, context: str = "") -> None:
    """Raises the exception of `code` unless it is SUCCESS."""
    if code != 0:
        raise error_class(code)(code, context)
