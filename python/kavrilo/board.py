"""Listing boards and opening one: `boards()` and `Board`.

The library keeps one open board per process (a board sends every reply to every open handle),
so one `Board` is open at a time; opening a second one while the first is open is refused rather
than letting the library close the first behind its back.
"""
from __future__ import annotations

import ctypes
import weakref
from typing import TYPE_CHECKING, Any, Callable, Dict, List, NamedTuple, Optional, Tuple

from . import _checks
from ._library import LOCK, library
from .errors import CODES, BoardBusyError, NotConnectedError, check
from .flags import BoardSource, JoystickMode
from .i2c import I2CBus
from .motor import Motor

if TYPE_CHECKING:  # pragma: no cover
    from .stages import Axis, StageProfile


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "surrogateescape") if raw else ""


class BoardInfo(NamedTuple):
    """A listed board. `source` and `path` (Linux): a board on a hidraw node or a simulated one,
    and its device path; BoardSource.NONE and "" where the library does not tell."""

    index: int
    serial: str
    product: str
    vendor: str
    version: str
    source: BoardSource = BoardSource.NONE
    path: str = ""


def _entry(index: int) -> BoardInfo:
    lib = library()
    source, path = BoardSource.NONE, ""
    if lib.has("getboardsource"):
        text = ctypes.c_char_p()
        source = BoardSource(lib.getboardsource(index, ctypes.byref(text)))
        path = _text(text.value)
    return BoardInfo(index, _text(lib.getserialnumber(index)), _text(lib.getproductname(index)),
                     _text(lib.getvendorname(index)), _text(lib.getproductversion(index)), source, path)


def boards() -> List[BoardInfo]:
    """The attached boards (simulated ones included), in the library's list order."""
    with LOCK:
        count = library().enumdevices()
        return [_entry(i) for i in range(count)]


_open_board: Optional["weakref.ReferenceType[Board]"] = None


def _refuse_if_held(serial: Optional[str], index: int, count: int, code: int, what: str) -> None:
    """Raises BoardBusyError when another process holds the board that could not be opened."""
    lib = library()
    if not lib.has("getboardholder"):
        return
    if serial is not None:
        matches = [i for i in range(count) if _text(lib.getserialnumber(i)) == serial]
        if not matches:
            return
        index = matches[0]
    holder = lib.getboardholder(index)
    if holder > 0:
        raise BoardBusyError(code, f"{what}: process {holder} has it open (one process at a time)", holder)


def _close_device() -> None:
    with LOCK:
        library().closedevice()


class Board:
    """One open board; a context manager that closes it.

    `Board()` opens the first listed board, `Board("SIM0001")` the one with that serial number,
    `Board(index=1)` the second listed. `timeout` (seconds) bounds each command to the board.
    """

    def __init__(self, serial: Optional[str] = None, *, index: Optional[int] = None,
                 timeout: float = 1.0) -> None:
        global _open_board
        if serial is not None and index is not None:
            raise TypeError("give the serial number or the index, not both")
        if serial is not None and not isinstance(serial, str):
            raise TypeError(f"the serial number must be a str, not {type(serial).__name__}")
        if index is not None:
            index = _checks.integer(index, "the board index", 0, 0x7FFFFFFF)
        self._timeout_ms = _checks.seconds_to_ms(timeout, "the command timeout")
        self._closed = True
        with LOCK:
            other = _open_board() if _open_board is not None else None
            if other is not None and not other.closed:
                raise RuntimeError(f"board {other.serial} is open in this process: close it first "
                                   f"(the library has one board open per process)")
            lib = library()
            count = lib.enumdevices()
            if serial is not None:
                code = lib.opendevicebyserial(serial.encode("utf-8", "surrogateescape"))
                what = f"opening board {serial}"
            else:
                code = lib.opendevicebyindex(index or 0) if count else CODES["ERR_NO_DEVICES_ATTACHED"]
                what = f"opening board {index or 0}"
            if code == CODES["ERR_CREATE_WR_HANDLE"]:
                _refuse_if_held(serial, index or 0, count, code, what)
            check(code, what)
            self.info = _entry(lib.currentdeviceindex())
            self._closed = False
            self._finalizer = weakref.finalize(self, _close_device)
            _open_board = weakref.ref(self)
        self.motors: Tuple[Motor, ...] = tuple(Motor(self, m) for m in range(_checks.MOTOR_COUNT))
        self.i2c = I2CBus(self)
        try:
            for m in self.motors:
                m.refresh_divisors()
        except BaseException:
            self.close()
            raise

    # The board's identity, as listed when it was opened.
    serial = property(lambda self: self.info.serial)
    product = property(lambda self: self.info.product)
    vendor = property(lambda self: self.info.vendor)
    version = property(lambda self: self.info.version)

    @property
    def timeout(self) -> float:
        """Seconds each command to the board may take."""
        return self._timeout_ms / 1000

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        self._timeout_ms = _checks.seconds_to_ms(seconds, "the command timeout")

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        """Closes the board. Also when it is gone; a second close does nothing."""
        with LOCK:
            if self._closed:
                return
            self._closed = True
            self._finalizer()

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<kavrilo.Board {self.serial!r} {self.product!r} {self.version} {state}>"

    def motor(self, number: int) -> Motor:
        """Motor 0, 1 or 2."""
        return self.motors[_checks.motor(number)]

    # -- calls into the library ------------------------------------------------------------

    def axis(self, name: str, profile: Optional["StageProfile"] = None, *,
             trust_unreferenced: bool = False) -> "Axis":
        """The axis `name` of the stage profile (else the one load_profile() finds), which must be
        on this board: positions in its units, moves within its soft limits."""
        from .stages import Axis, load_profile
        chosen = profile if profile is not None else load_profile()
        return Axis(self, chosen.axis(name), trust_unreferenced=trust_unreferenced)

    def move_linear(self, targets: Dict[Any, float], *, timeout: Optional[float] = None) -> Dict[Any, float]:
        """Moves several motors together on a straight line, arriving together (see
        kavrilo.stages.move_linear): `targets` maps motor numbers to microsteps, or axes (or
        their names) to positions in their units."""
        from .stages import move_linear
        return move_linear(self, targets, timeout=timeout)

    def call(self, function: str, *args: Any, context: str = "", timeout: bool = True) -> None:
        """Calls the library's `function` with `args` (and this board's timeout last unless
        `timeout` is False), raising the error of a result other than SUCCESS."""
        with LOCK:
            self._require_open()
            arguments = (*args, self._timeout_ms) if timeout else args
            check(getattr(library(), function)(*arguments), context or function)

    def require(self, function: str) -> Callable[..., Any]:
        return library().require(function)

    @property
    def timeout_ms(self) -> int:
        return self._timeout_ms

    def _require_open(self) -> None:
        if self._closed:
            raise NotConnectedError(CODES["ERR_DEVICE_CLOSED"], f"board {self.serial} is closed")

    # -- EEPROM, ADC, joystick ---------------------------------------------------------------

    def save_parameters(self) -> None:
        """Has the board store its motion parameters in its EEPROM."""
        self.call("saveparamtoeep", 0, context="saving the parameters to the EEPROM")

    def load_parameters(self) -> None:
        """Has the board load its parameters from its EEPROM (and rereads the divisors)."""
        self.call("initparamfromeep", context="loading the parameters from the EEPROM")
        for m in self.motors:
            m.refresh_divisors()

    def default_parameters(self) -> None:
        """Has the board take the firmware's default parameters (and rereads the divisors)."""
        self.call("initparamtodefault", context="setting the default parameters")
        for m in self.motors:
            m.refresh_divisors()

    def save_driver_table(self) -> None:
        """Has the board store its driver table in its EEPROM."""
        self.call("savedrivertabletoeep", 0, context="saving the driver table to the EEPROM")

    def adc(self) -> Tuple[int, int, int]:
        """The three ADC input values, as the board reads them."""
        values = [ctypes.c_uint16() for _ in range(3)]
        self.call("getadcvalues", *map(ctypes.byref, values), context="reading the ADC inputs")
        return (values[0].value, values[1].value, values[2].value)

    def set_joystick(self, mode: int) -> JoystickMode:
        """Switches joystick mode (JoystickMode.OFF ends it); returns the mode the board took."""
        requested = ctypes.c_uint8(_checks.integer(mode, "the joystick mode", min(JoystickMode),
                                                   max(JoystickMode)))
        self.call("enablejoystick", ctypes.byref(requested), context="setting the joystick mode")
        return JoystickMode(requested.value)

    @property
    def joystick_tolerances(self) -> Tuple[int, int, int]:
        """The dead band of each joystick axis, kept in the board's EEPROM."""
        values = [ctypes.c_uint16() for _ in range(3)]
        self.call("getjoysticktolerance", *map(ctypes.byref, values),
                  context="reading the joystick tolerances")
        return (values[0].value, values[1].value, values[2].value)

    @joystick_tolerances.setter
    def joystick_tolerances(self, tolerances: Tuple[int, int, int]) -> None:
        values = tuple(tolerances)
        if len(values) != 3:
            raise ValueError("give three joystick tolerances, one per axis")
        checked = [_checks.integer(v, f"joystick tolerance {i}", 0, 0xFFFF) for i, v in enumerate(values)]
        self.call("setjoysticktolerance", *checked, context="setting the joystick tolerances")

    def switches(self) -> int:
        """The raw reference switch byte of all motors (two bits per motor)."""
        status, switches = ctypes.c_uint8(), ctypes.c_uint8()
        self.call("getswitch", ctypes.byref(status), ctypes.byref(switches),
                  context="reading the reference switches")
        return switches.value


__all__ = ["Board", "BoardInfo", "boards"]
