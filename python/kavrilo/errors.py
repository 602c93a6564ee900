"""The exceptions a failed call raises, each carrying the library's result code, the code's name and
the library's sentence about it (what went wrong and what to do)."""
from __future__ import annotations

from typing import Dict, Optional, Type

from ._declarations import INTEGERS
from ._library import library

# Every result code by value: SUCCESS, the board commands' ERR_ codes, the helpers' KAVRILO_ERR_ codes.
CODE_NAMES: Dict[int, str] = {
    value: name for name, value in INTEGERS.items()
    if name == "SUCCESS" or name.startswith("ERR_") or name.startswith("KAVRILO_ERR_")
}
CODES: Dict[str, int] = {name: value for value, name in CODE_NAMES.items()}


def code_name(code: int) -> str:
    return CODE_NAMES.get(code, "UNKNOWN ERROR CODE")


def code_sentence(code: int) -> str:
    """The library's sentence for `code`; its name where the library has no helper interface."""
    lib = library()
    if lib.has("kavrilo_strerror"):
        text = lib.kavrilo_strerror(code)
    else:
        text = lib.geterrorstring(code)
    return text.decode("utf-8", "replace") if text else code_name(code)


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


class BoardBusyError(KavriloError):
    """Another process has the board open (`holder` is its process id, 0 if unknown)."""

    def __init__(self, code: int, context: str = "", holder: int = 0) -> None:
        self.holder = holder
        super().__init__(code, context)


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
    return _CLASSES.get(code_name(code), KavriloError)


def check(code: int, context: str = "") -> None:
    """Raises the exception of `code` unless it is SUCCESS."""
    if code != 0:
        raise error_class(code)(code, context)
