"""Listing boards and opening one: `boards()` and `Board`.

Where the library can hold several boards (kavrilo_board_open), every `Board` is a connection of
its own: any number may be open, one per board, each used from any thread. An older library holds
one board per process: there a second `Board` while one is open is refused.
"""
from __future__ import annotations

import ctypes
import os
import time
import weakref
from typing import Any, Dict, List, NamedTuple, Optional, Tuple

from . import _checks
from ._connection import Connection
from ._library import SEQUENCE_LOCK, library
from .errors import (CODES, BoardBusyError, KavriloError, NotConnectedError, SeveralBoardsError, check,
                     code_sentence)
from .flags import BoardSource, JoystickMode
from .i2c import I2CBus
from .motor import Motor


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "surrogateescape") if raw else ""


class BoardInfo(NamedTuple):
    """A listed board. `source` and `path` (Linux): a board on a hidraw node or a simulated one,
    and its device path; BoardSource.NONE and "" where the library does not tell."""

    index: int  # type: ignore[assignment]  # the field shadows tuple.index, as it always has
    """Its place in the library's list (changes when boards come and go)."""
    serial: str
    """Its serial number, which names it for good."""
    product: str
    """The product name it reports."""
    vendor: str
    """The vendor name it reports."""
    version: str
    """Its firmware version, as "V01.02"."""
    source: BoardSource = BoardSource.NONE
    """A board on a hidraw node, or a simulated one."""
    path: str = ""
    """Its device path (Linux)."""


def _entry(index: int) -> BoardInfo:
    lib = library()
    source, path = BoardSource.NONE, ""
    if lib.has("getboardsource"):
        text = ctypes.c_char_p()
        source = BoardSource(lib.getboardsource(index, ctypes.byref(text)))
        path = _text(text.value)
    return BoardInfo(index, _text(lib.getserialnumber(index)), _text(lib.getproductname(index)),
                     _text(lib.getvendorname(index)), _text(lib.getproductversion(index)), source, path)


def _listed() -> List[BoardInfo]:
    count: int = library().enumdevices()
    return [_entry(i) for i in range(count)]


def boards() -> List[BoardInfo]:
    """The attached boards (simulated ones included), in the library's list order."""
    with SEQUENCE_LOCK:
        return _listed()


# Every Board of this process that is open, by serial number.
_open_boards: "weakref.WeakValueDictionary[str, Board]" = weakref.WeakValueDictionary()


def close_all() -> None:
    """Closes every board this process opened (a notebook's cells that opened boards, run again)."""
    for board in list(_open_boards.values()):
        board.close()


def _several_boards() -> bool:
    return library().has("kavrilo_board_open")


def _busy_sentence(info: Optional[BoardInfo], holder: int) -> Optional[str]:
    if holder <= 0:
        return None
    what = "the simulated board" if info is not None and info.source == BoardSource.SIMULATED else "the board"
    return (f"process {holder} has {what} open (a board serves one program at a time): end that program, "
            f"or close its board")


def _close_connection(connection: Connection) -> None:
    if connection.closed:
        return
    connection.closed = True
    lib = library()
    if connection.handle is None:
        lib.closedevice()
    else:
        lib.kavrilo_board_close(connection.handle)


def _open_connection(serial: Optional[str], index: Optional[int], timeout_ms: int) -> Tuple[Connection, BoardInfo]:
    """Opens the board named by serial number or list index (the only one when neither is given)."""
    listed = _listed()
    if serial is None and index is None and len(listed) > 1:
        raise SeveralBoardsError(listed)
    if serial is not None:
        matches = [b for b in listed if b.serial == serial]
        info = matches[0] if matches else None
        what = f"opening board {serial}"
    else:
        position = index or 0
        info = listed[position] if position < len(listed) else None
        what = f"opening board {position}"
    if info is not None and info.serial in _open_boards:
        other = _open_boards[info.serial]
        raise BoardBusyError(CODES["ERR_CREATE_WR_HANDLE"], what, os.getpid(),
                             f"{other!r} has it open in this process: close that one first (board.close(), "
                             f"or kavrilo.close_all()), or open boards with `with kavrilo.Board() as board:`")
    lib = library()
    if not _several_boards() and _open_boards:
        other = next(iter(_open_boards.values()))
        raise BoardBusyError(CODES["ERR_CREATE_WR_HANDLE"], what, os.getpid(),
                             f"{other!r} is open and this library holds one board per process: close it "
                             f"first (board.close())")
    handle: Optional[int] = None
    if _several_boards():
        pointer = ctypes.c_void_p()
        raw = serial.encode("utf-8", "surrogateescape") if serial is not None else None
        code = lib.kavrilo_board_open(raw, index or 0, ctypes.byref(pointer))
        handle = pointer.value
    elif serial is not None:
        code = lib.opendevicebyserial(serial.encode("utf-8", "surrogateescape"))
    else:
        code = lib.opendevicebyindex(index or 0) if listed else CODES["ERR_NO_DEVICES_ATTACHED"]
    if code == CODES["ERR_CREATE_WR_HANDLE"] and info is not None and lib.has("getboardholder"):
        sentence = _busy_sentence(info, lib.getboardholder(info.index))
        if sentence:
            raise BoardBusyError(code, what, lib.getboardholder(info.index), sentence)
    check(code, what)
    if handle is None:
        info = _entry(lib.currentdeviceindex())
    assert info is not None
    return Connection(info.serial, timeout_ms, handle), info


class Board:
    """One open board; a context manager that closes it.

    `Board()` opens the only attached board (with several attached it raises SeveralBoardsError,
    listing them), `Board("SIM0001")` the one with that serial number, `Board(index=1)` the second
    listed. `timeout` (seconds) bounds each command to the board.
    """

    def __init__(self, serial: Optional[str] = None, *, index: Optional[int] = None,
                 timeout: float = 1.0) -> None:
        if serial is not None and index is not None:
            raise TypeError("give the serial number or the index, not both")
        if serial is not None and not isinstance(serial, str):
            raise TypeError(f"the serial number must be a str, not {type(serial).__name__}")
        if serial is not None and "\0" in serial:
            raise ValueError("embedded null character in the serial number")
        if index is not None:
            index = _checks.integer(index, "the board index", 0, 0x7FFFFFFF)
        timeout_ms = _checks.seconds_to_ms(timeout, "the command timeout")
        with SEQUENCE_LOCK:
            self._connection, self.info = _open_connection(serial, index, timeout_ms)
            _open_boards[self.info.serial] = self
        self._finalizer = weakref.finalize(self, _close_connection, self._connection)
        self.motors: Tuple[Motor, ...] = tuple(Motor(self._connection, m) for m in range(_checks.MOTOR_COUNT))
        """The three motors, `motors[n]` as `motor(n)`."""
        self.i2c = I2CBus(self._connection)
        """The board's I2C bus."""
        try:
            self._refresh_divisors()
        except BaseException:
            self.close()
            raise

    @property
    def serial(self) -> str:
        """The board's serial number, as listed when it was opened."""
        return self.info.serial

    @property
    def product(self) -> str:
        """The product name the board reports."""
        return self.info.product

    @property
    def vendor(self) -> str:
        """The vendor name the board reports."""
        return self.info.vendor

    @property
    def version(self) -> str:
        """The board's firmware version, as "V01.02"."""
        return self.info.version

    @property
    def timeout(self) -> float:
        """Seconds each command to the board may take."""
        return self._connection.timeout_ms / 1000

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        self._connection.timeout_ms = _checks.seconds_to_ms(seconds, "the command timeout")

    @property
    def timeout_ms(self) -> int:
        """The command timeout in milliseconds, as the library takes it."""
        return self._connection.timeout_ms

    @property
    def closed(self) -> bool:
        """Whether the board was closed (`close()`, or the end of its `with` block)."""
        return self._connection.closed

    def close(self) -> None:
        """Closes the board. Also when it is gone; a second close does nothing."""
        with SEQUENCE_LOCK:
            if _open_boards.get(self.info.serial) is self:
                del _open_boards[self.info.serial]
            self._finalizer()

    def reconnect(self, timeout: float = 10.0, poll: float = 0.2) -> None:
        """Opens the board again after it was gone (unplugged, its simulator restarted): waits up
        to `timeout` seconds for a board with this serial number to be listed, then opens it.
        Motors and the I2C bus go on working through the new connection. Raises NotConnectedError
        when it does not come back in time."""
        limit = _checks.seconds_to_ms(timeout, "the reconnect timeout") / 1000
        deadline = time.monotonic() + limit
        with SEQUENCE_LOCK:
            if _open_boards.get(self.info.serial) is self:
                del _open_boards[self.info.serial]
            self._finalizer()
        while True:
            try:
                with SEQUENCE_LOCK:
                    if any(b.serial == self.info.serial for b in _listed()):
                        fresh, self.info = _open_connection(self.info.serial, None, self._connection.timeout_ms)
                        self._connection.handle, self._connection.closed = fresh.handle, False
                        _open_boards[self.info.serial] = self
                        self._finalizer = weakref.finalize(self, _close_connection, self._connection)
                        break
            except NotConnectedError:
                pass
            if time.monotonic() >= deadline:
                raise NotConnectedError(CODES["ERR_DEVICE_NOT_CONNECTED"],
                                        f"board {self.info.serial} did not come back within {limit:g} s",
                                        code_sentence(CODES["ERR_DEVICE_NOT_CONNECTED"]))
            time.sleep(poll)
        self._refresh_divisors()

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<kavrilo.Board {self.serial!r} {self.product!r} {self.version} {state}>"

    def motor(self, number: int) -> Motor:
        """Motor 0, 1 or 2."""
        return self.motors[_checks.motor(number)]

    # The stage profiles build on boards: imported when asked for, so that the board does not
    # depend on them.
    def axis(self, name: str, profile: Optional[Any] = None, *, trust_unreferenced: bool = False) -> Any:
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
        """Calls the library's `function` with `args` on this board (and its timeout last unless
        `timeout` is False), raising the error of a result other than SUCCESS."""
        self._connection.call(function, *args, context=context, timeout=timeout)

    def _refresh_divisors(self) -> None:
        for m in self.motors:
            m.refresh_divisors()

    # -- moves of several motors --------------------------------------------------------------

    def move(self, targets: Dict[int, int], *, wait: bool = True, timeout: Optional[float] = None,
             poll: float = 0.02) -> Dict[int, int]:
        """Sends each motor of `targets` ({motor: position}) to its position, one command right
        after the other, so that they start together; with `wait`, waits for all of them and
        returns where each stands (MoveInterruptedError for one that stopped short). A wait broken
        off by Ctrl-C stops them all."""
        moving = {_checks.motor(m): _checks.position(x, "the target") for m, x in targets.items()}
        _checks.optional_seconds(timeout, "the wait timeout")
        motors = [self.motors[m] for m in moving]
        try:
            for motor in motors:
                motor.move_to(moving[motor.number], wait=False)
            if not wait:
                return dict(moving)
            deadline = None if timeout is None else time.monotonic() + timeout
            reached = {}
            for motor in motors:
                left = None if deadline is None else max(0.0, deadline - time.monotonic())
                reached[motor.number] = motor._wait_arrival(moving[motor.number], left, None, poll)
            return reached
        except KavriloError:
            raise
        except BaseException:
            for motor in motors:
                motor._stop_quietly()
            raise

    # -- EEPROM, ADC, joystick ---------------------------------------------------------------

    def save_parameters(self) -> None:
        """Has the board store its motion parameters in its EEPROM."""
        self.call("saveparamtoeep", 0, context="saving the parameters to the EEPROM")

    def load_parameters(self) -> None:
        """Has the board load its parameters from its EEPROM (and rereads the divisors)."""
        self.call("initparamfromeep", context="loading the parameters from the EEPROM")
        self._refresh_divisors()

    def default_parameters(self) -> None:
        """Has the board take the firmware's default parameters (and rereads the divisors)."""
        self.call("initparamtodefault", context="setting the default parameters")
        self._refresh_divisors()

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


__all__ = ["Board", "BoardInfo", "boards", "close_all"]
