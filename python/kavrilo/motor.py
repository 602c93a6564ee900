"""One motor of an open board: its parameters in physical units (positions in microsteps,
velocities in Hz, accelerations in Hz/s), moves, homing runs, stops and waits."""
from __future__ import annotations

import ctypes
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, NamedTuple, Optional

from . import _checks
from ._declarations import INTEGERS, KavriloMotorState, kavrilo_progress_fn
from ._library import LOCK
from .errors import KavriloError, WaitCancelledError, WaitTimeoutError, check
from .flags import HomingMode, HomingState, RampMode, RefConf, Switch

if TYPE_CHECKING:
    from .board import Board

U8, U16, I16, I32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_int16, ctypes.c_int32
WAIT_TIMEOUT = INTEGERS["KAVRILO_ERR_WAIT_TIMEOUT"]
WAIT_CANCELLED = INTEGERS["KAVRILO_ERR_WAIT_CANCELLED"]


@dataclass(frozen=True)
class MotorState:
    """A motor's whole state, read in one call."""

    position: int        # microsteps
    target: int          # microsteps
    velocity: int        # Hz
    v_max: int           # Hz
    a_max: int           # Hz/s
    ramp_mode: RampMode
    switches: Switch
    homing_state: HomingState
    status: int          # the TMC428 status byte

    @classmethod
    def from_c(cls, s: KavriloMotorState) -> "MotorState":
        return cls(s.position, s.target, s.velocity_hz, s.v_max_hz, s.a_max_hz_per_s,
                   RampMode(s.ramp_mode), Switch(s.switches), HomingState(s.homing_state), s.status)


class CoilCurrents(NamedTuple):
    """Current scaling codes (0..7) above and at or below the acceleration threshold and at
    standstill, and the threshold in Hz/s."""

    above_threshold: int
    below_threshold: int
    standstill: int
    threshold: int


class Limits(NamedTuple):
    """The largest velocity (Hz) and acceleration (Hz/s) the motor's registers hold now."""

    max_velocity: int
    max_acceleration: int


Progress = Callable[[MotorState], Any]


class HomingError(RuntimeError):
    """A homing run ended without homing the motor (aborted, or no switch found)."""

    def __init__(self, motor: int, state: HomingState) -> None:
        self.motor = motor
        self.state = state
        reason = {"ABORTED": "was aborted",
                  "FAILED": "failed: no reference switch found (check the direction and the switch settings)"}
        super().__init__(f"the homing run of motor {motor} {reason.get(state.name, 'ended ' + state.name)}")


class Motor:
    """Motor `number` of `board`; get it with `board.motor(n)`."""

    def __init__(self, board: "Board", number: int) -> None:
        self.board = board
        self.number = number

    def __repr__(self) -> str:
        return f"<kavrilo.Motor {self.number} of {self.board.serial!r}>"

    def _call(self, function: str, *args: Any, what: str) -> None:
        self.board.call(function, self.number, *args, context=f"{what} of motor {self.number}")

    def _get(self, function: str, kind: Any, what: str, status_first: bool = True) -> Any:
        status, value = U8(), kind()
        pair = (ctypes.byref(status), ctypes.byref(value))
        self._call(function, *(pair if status_first else pair[::-1]), what=f"reading {what}")
        return value.value

    def refresh_divisors(self) -> None:
        """Reads the motor's divisors, so that the library converts its units with the board's."""
        status, pulse, ramp, usrs = U8(), U8(), U8(), U8()
        self._call("getprdivusrs", *map(ctypes.byref, (status, pulse, ramp, usrs)), what="reading the divisors")

    # -- read-only values ------------------------------------------------------------------

    @property
    def position(self) -> int:
        """x_actual in microsteps. `set_position` defines it; `move_to` moves."""
        return self._get("getxactual", I32, "the position")

    @property
    def target(self) -> int:
        """x_target in microsteps."""
        return self._get("getxtarget", I32, "the target")

    @property
    def velocity(self) -> int:
        """v_actual in Hz (negative toward the left)."""
        return self._get("getvactual", I16, "the velocity")

    @property
    def acceleration(self) -> int:
        """a_actual in Hz/s."""
        return self._get("getaactual", I16, "the acceleration")

    @property
    def switches(self) -> Switch:
        """This motor's reference switches that are active now."""
        return Switch(self.board.switches() >> (2 * self.number) & int(Switch.LEFT | Switch.RIGHT))

    @property
    def homing_state(self) -> HomingState:
        states = [U8(), U8(), U8()]
        self.board.call("gethomingstate", *map(ctypes.byref, states), context="reading the homing state")
        return HomingState(states[self.number].value)

    @property
    def state(self) -> MotorState:
        """Position, target, velocity, v_max, a_max, ramp mode, switches and homing state at once."""
        state = KavriloMotorState()
        with LOCK:
            self.board._require_open()
            check(self.board.require("kavrilo_motor_state")(self.number, ctypes.byref(state),
                                                             self.board.timeout_ms),
                  f"reading the state of motor {self.number}")
        return MotorState.from_c(state)

    @property
    def limits(self) -> Limits:
        """The largest v_max and a_max the motor takes at the divisors it has now."""
        velocity, acceleration = I32(), I32()
        with LOCK:
            self.board._require_open()
            check(self.board.require("kavrilo_motor_limits")(self.number, ctypes.byref(velocity),
                                                              ctypes.byref(acceleration), self.board.timeout_ms),
                  f"reading the limits of motor {self.number}")
        return Limits(velocity.value, acceleration.value)

    # -- parameters ------------------------------------------------------------------------

    @property
    def v_max(self) -> int:
        """The maximum velocity of moves, in Hz; setting it refuses a value the register cannot hold."""
        return self._get("getvmax", I16, "v_max")

    @v_max.setter
    def v_max(self, hz: int) -> None:
        self._checked_set("kavrilo_setvmax_checked", _checks.integer(hz, "v_max (Hz)", 0, 0x7FFF), "v_max")

    @property
    def a_max(self) -> int:
        """The acceleration of moves, in Hz/s; setting it refuses a value the register cannot hold."""
        return self._get("getamax", U16, "a_max")

    @a_max.setter
    def a_max(self, hz_per_s: int) -> None:
        self._checked_set("kavrilo_setamax_checked", _checks.integer(hz_per_s, "a_max (Hz/s)", 0, 0xFFFF),
                          "a_max")

    def _checked_set(self, helper: str, value: int, what: str) -> None:
        status = U8()
        with LOCK:
            self.board._require_open()
            check(self.board.require(helper)(self.number, value, ctypes.byref(status), self.board.timeout_ms),
                  f"setting {what} of motor {self.number} to {value}")

    @property
    def v_min(self) -> int:
        """The velocity (Hz) at which a move starts and stops."""
        return self._get("getvmin", I16, "v_min")

    @v_min.setter
    def v_min(self, hz: int) -> None:
        status = U8()
        self._call("setvmin", _checks.integer(hz, "v_min (Hz)", 0, self.limits.max_velocity),
                   ctypes.byref(status), what="setting v_min")

    @property
    def ramp_mode(self) -> RampMode:
        mode, status = U8(), U8()
        self._call("getmode", ctypes.byref(mode), ctypes.byref(status), what="reading the ramp mode")
        return RampMode(mode.value)

    @ramp_mode.setter
    def ramp_mode(self, mode: RampMode) -> None:
        status = U8()
        self._call("setmode", _checks.integer(mode, "the ramp mode", min(RampMode), max(RampMode)),
                   ctypes.byref(status), what="setting the ramp mode")

    @property
    def switch_settings(self) -> RefConf:
        """Which switches stop the motor, how, and which one latches the position."""
        conf, status = U8(), U8()
        self._call("getswitchsettings", ctypes.byref(conf), ctypes.byref(status),
                   what="reading the switch settings")
        return RefConf(conf.value)

    @switch_settings.setter
    def switch_settings(self, conf: RefConf) -> None:
        status = U8()
        self._call("setswitchsettings", _checks.integer(conf, "the switch settings", 0, int(~RefConf(0))),
                   ctypes.byref(status), what="setting the switch settings")

    @property
    def microsteps(self) -> int:
        """Microsteps per full step: 1, 2, 4, ... 64 (the exponent of 2 the register holds)."""
        usrs, status = U8(), U8()
        self._call("getmicrosteps", ctypes.byref(usrs), ctypes.byref(status), what="reading the microsteps")
        return 1 << usrs.value

    @microsteps.setter
    def microsteps(self, per_full_step: int) -> None:
        value = _checks.integer(per_full_step, "the microsteps per full step", 1, 64)
        if value & (value - 1):
            raise ValueError(f"the microsteps per full step must be a power of two, not {value}")
        status = U8()
        self._call("setmicrosteps", value.bit_length() - 1, ctypes.byref(status), what="setting the microsteps")

    @property
    def coil_currents(self) -> CoilCurrents:
        status, agtat, aleat, v0, threshold = U8(), U8(), U8(), U8(), U16()
        self._call("getcoilcurrent", *map(ctypes.byref, (status, agtat, aleat, v0, threshold)),
                   what="reading the coil currents")
        return CoilCurrents(agtat.value, aleat.value, v0.value, threshold.value)

    @coil_currents.setter
    def coil_currents(self, currents: CoilCurrents) -> None:
        above, below, still, threshold = currents
        values = [_checks.integer(v, f"coil current {name} (0..7)", 0, 7)
                  for v, name in ((above, "above_threshold"), (below, "below_threshold"), (still, "standstill"))]
        limit = self.limits.max_acceleration
        status = U8()
        self._call("setcoilcurrent", *values, _checks.integer(threshold, "the threshold (Hz/s)", 0, limit),
                   ctypes.byref(status), what="setting the coil currents")

    # -- moves -----------------------------------------------------------------------------

    def set_position(self, position: int = 0) -> None:
        """Defines the present place as `position` (microsteps), at rest: the motor does not move."""
        status = U8()
        self._call("initposition", _checks.position(position), ctypes.byref(status), what="setting the position")

    def move_to(self, position: int, *, wait: bool = True, timeout: Optional[float] = None,
                progress: Optional[Progress] = None, poll: float = 0.02) -> int:
        """Moves to `position` (microsteps) at v_max and a_max; with `wait`, returns the position
        reached once the motor stands at its target (see `wait`)."""
        target = _checks.position(position, "the target")
        _checks.optional_seconds(timeout, "the wait timeout")
        status = U8()
        self._call("setxtarget", target, ctypes.byref(status), what=f"setting the target {target}")
        if not wait:
            return target
        return self._wait_or_stop(timeout, progress, poll)

    def home(self, *, direction: str = "left", velocity: int = 1000, back_off: int = 0, position: int = 0,
             wait: bool = True, timeout: Optional[float] = None, progress: Optional[Progress] = None,
             poll: float = 0.02) -> int:
        """A homing run: drive toward the `direction` switch at `velocity` Hz, stop on it, move
        `back_off` microsteps off it, and make the switch point `position`. With `wait`, returns
        the position once the run has ended, and raises HomingError if it did not home."""
        if direction not in ("left", "right"):
            raise ValueError(f"the homing direction must be 'left' or 'right', not {direction!r}")
        mode = HomingMode.RIGHT if direction == "right" else HomingMode.LEFT
        back = _checks.integer(back_off, "the back-off (microsteps)", 0, 0xFFFF)
        if back:
            mode |= HomingMode.BACK_OFF
        hz = _checks.integer(velocity, "the homing velocity (Hz)", 1, 0x7FFF)
        home = _checks.position(position, "the home position")
        _checks.optional_seconds(timeout, "the wait timeout")
        self._call("gohome", int(mode), hz, back, home, what="starting the homing run")
        if not wait:
            return self.position
        where = self._wait_or_stop(timeout, progress, poll)
        state = self.homing_state
        if state != HomingState.HOMED:
            raise HomingError(self.number, state)
        return where

    def stop(self) -> int:
        """Brakes the motor at a_max (ends a homing run); returns where it comes to rest."""
        where = I32()
        with LOCK:
            self.board._require_open()
            check(self.board.require("kavrilo_stop")(self.number, ctypes.byref(where), self.board.timeout_ms),
                  f"stopping motor {self.number}")
        return where.value

    def wait(self, timeout: Optional[float] = None, progress: Optional[Progress] = None,
             poll: float = 0.02) -> int:
        """Waits until the motor stands at its target, or its homing run has ended; returns the
        position. `progress(state)` is called after every poll; a true result stops the wait
        (WaitCancelledError). No arrival within `timeout` seconds raises WaitTimeoutError; None
        waits as long as it takes. The board stays available to other threads between polls."""
        limit = _checks.optional_seconds(timeout, "the wait timeout")
        poll_ms = max(1, _checks.seconds_to_ms(poll, "the poll period"))
        deadline = None if limit is None else time.monotonic() + limit
        failure: list = []

        def report(_motor: int, state: Any, _user: Any) -> int:
            if progress is None:
                return 0
            try:
                return 1 if progress(MotorState.from_c(state.contents)) else 0
            except BaseException as error:  # raised again below, outside the library's call
                failure.append(error)
                return 1

        callback = kavrilo_progress_fn(report)
        wait_once = self.board.require("kavrilo_wait")
        while True:
            with LOCK:
                self.board._require_open()
                code = wait_once(self.number, 0, poll_ms, callback, None, self.board.timeout_ms)
            if failure:
                raise failure[0]
            if code == 0:
                return self.position
            if code == WAIT_CANCELLED:
                raise WaitCancelledError(code, f"waiting for motor {self.number}")
            if code != WAIT_TIMEOUT:
                check(code, f"waiting for motor {self.number}")
            if deadline is not None and time.monotonic() >= deadline:
                raise WaitTimeoutError(code, f"motor {self.number} did not arrive within {limit:g} s")
            time.sleep(poll_ms / 1000)

    def _wait_or_stop(self, timeout: Optional[float], progress: Optional[Progress], poll: float) -> int:
        """`wait`, stopping the motor when the wait is broken off by an interrupt or by an error
        of the progress callback: a motor is never left running unwatched by a failed script."""
        try:
            return self.wait(timeout, progress, poll)
        except KavriloError:  # a timeout, a cancel or a board failure: the caller decides
            raise
        except BaseException:
            try:
                self.stop()
            except KavriloError:
                pass
            raise

    # -- EEPROM ----------------------------------------------------------------------------

    def save_position(self) -> None:
        """Has the board store the motor's position in its EEPROM."""
        self._call("saveposition", what="saving the position")

    def restore_position(self) -> None:
        """Has the board bring back the position stored with `save_position`."""
        self._call("restoreposition", what="restoring the position")


__all__ = ["Motor", "MotorState", "CoilCurrents", "Limits", "HomingError"]
