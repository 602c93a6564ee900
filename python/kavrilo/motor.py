"""One motor of an open board: its parameters in physical units (positions in microsteps,
velocities in Hz, accelerations in Hz/s), moves, jogs, homing runs, stops and waits."""
from __future__ import annotations

import ctypes
import logging
import sys
import warnings
from dataclasses import dataclass
from typing import Any, Callable, List, Literal, NamedTuple, Optional, Type, Union

from . import _checks
from ._connection import Connection
from ._declarations import INTEGERS, KavriloMotorState, kavrilo_progress_fn
from .errors import (CODES, HomingError, KavriloError, KavriloValueError, MoveInterruptedError, WaitCancelledError,
                     WaitTimeoutError, check)
from .flags import HomingState, RampMode, RefConf, Switch

LOG = logging.getLogger("kavrilo")
U8, U16, I16, I32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_int16, ctypes.c_int32
CTypeInt = Union[Type[ctypes.c_uint8], Type[ctypes.c_uint16], Type[ctypes.c_int16], Type[ctypes.c_int32]]
WAIT_TIMEOUT = INTEGERS["KAVRILO_ERR_WAIT_TIMEOUT"]
WAIT_CANCELLED = INTEGERS["KAVRILO_ERR_WAIT_CANCELLED"]
NOT_AT_TARGET = INTEGERS["KAVRILO_ERR_NOT_AT_TARGET"]
HOMING_BACK_OFF_DEFAULT = INTEGERS["KAVRILO_HOMING_BACK_OFF_DEFAULT"]
"""Microsteps a homing run backs off its switch unless told otherwise."""
CLOCK_HZ = INTEGERS["KAVRILO_DEFAULT_CLOCK_HZ"]
# Longer than any braking from the largest velocity at a usable acceleration takes.
BRAKING_WAIT_MS = 30000
# A wait without end is kavrilo_wait's waits of this long, one after the other.
WAIT_SLICE_MS = 24 * 3600 * 1000

Direction = Literal["left", "right"]
"""The switch a homing run searches: "left" or "right"."""


class ValueAdjustedWarning(UserWarning):
    """A parameter runs at a value further from the one asked for than one register step."""


@dataclass(frozen=True)
class MotorState:
    """A motor's whole state, read in one call."""

    position: int
    """x_actual in microsteps."""
    target: int
    """x_target in microsteps."""
    velocity: int
    """v_actual in Hz (negative toward the left)."""
    v_max: int
    """The maximum velocity in Hz."""
    a_max: int
    """The acceleration in Hz/s."""
    ramp_mode: RampMode
    """How the ramp generator drives the motor."""
    switches: Switch
    """The motor's reference switches that are active."""
    homing_state: HomingState
    """The motor's homing state."""
    status: int
    """The TMC428 status byte of the last read."""

    @classmethod
    def from_c(cls, s: KavriloMotorState) -> "MotorState":
        """The state from the library's structure."""
        return cls(s.position, s.target, s.velocity_hz, s.v_max_hz, s.a_max_hz_per_s,
                   RampMode(s.ramp_mode), Switch(s.switches), HomingState(s.homing_state), s.status)


class CoilCurrents(NamedTuple):
    """Current scaling codes (0..7) above and at or below the acceleration threshold and at
    standstill, and the threshold in Hz/s."""

    above_threshold: int
    """Current scaling code 0..7 above the acceleration threshold."""
    below_threshold: int
    """Current scaling code 0..7 at or below the threshold."""
    standstill: int
    """Current scaling code 0..7 at standstill."""
    threshold: int
    """The acceleration threshold in Hz/s."""


class Limits(NamedTuple):
    """The largest velocity (Hz) and acceleration (Hz/s) the motor's registers hold now."""

    max_velocity: int
    """The largest v_max (and v_min) in Hz."""
    max_acceleration: int
    """The largest a_max (and coil current threshold) in Hz/s."""


Progress = Callable[[MotorState], Any]
"""A progress callback: called with the motor's state after every poll; a true result stops the wait."""


class _Failures(List[BaseException]):
    """Exceptions a progress callback raised, raised again once the library's call returned."""


_hook_installed = False


def _keep_callback_failures() -> None:
    """Has exceptions that ctypes would drop in a progress callback (an interrupt that lands as
    the callback is entered, before its own `try`) kept for the wait that called it, so that no
    Ctrl-C is lost. Other unraisable exceptions go to the hook there was."""
    global _hook_installed
    if _hook_installed:
        return
    previous = sys.unraisablehook

    def hook(unraisable: Any) -> None:
        failures = getattr(unraisable.object, "kavrilo_failures", None)
        if isinstance(failures, _Failures) and unraisable.exc_value is not None:
            failures.append(unraisable.exc_value)
            return
        previous(unraisable)

    sys.unraisablehook = hook
    _hook_installed = True


def adjustment_note(what: str, asked: int, actual: int, step: int, unit: str) -> Optional[str]:
    """The warning for a parameter that runs at `actual` where `asked` was set, when the two lie
    more than one register `step` apart; None otherwise."""
    if abs(actual - asked) <= max(step, 1):
        return None
    return (f"{what} runs at {actual} {unit}, not at {asked} {unit}: the nearest value its register holds "
            f"(one register step is {step} {unit} here)")


class Motor:
    """Motor `number` of a board; get it with `board.motor(n)`."""

    def __init__(self, connection: Connection, number: int) -> None:
        self.connection = connection
        """The board's connection, which every call of this motor goes through."""
        self.number = number
        """0, 1 or 2."""

    def __repr__(self) -> str:
        return f"<kavrilo.Motor {self.number} of {self.connection.serial!r}>"

    def _call(self, function: str, *args: Any, what: str) -> None:
        self.connection.call(function, self.number, *args, context=f"{what} of motor {self.number}")

    def _get(self, function: str, kind: CTypeInt, what: str, status_first: bool = True) -> int:
        status, value = U8(), kind()
        pair = (ctypes.byref(status), ctypes.byref(value))
        self._call(function, *(pair if status_first else pair[::-1]), what=f"reading {what}")
        return int(value.value)

    def refresh_divisors(self) -> None:
        """Reads the motor's divisors, so that the library converts its units with the board's."""
        self._divisors()

    def _divisors(self) -> tuple[int, int]:
        status, pulse, ramp, usrs = U8(), U8(), U8(), U8()
        self._call("getprdivusrs", *map(ctypes.byref, (status, pulse, ramp, usrs)), what="reading the divisors")
        return pulse.value, ramp.value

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
        status, switches = U8(), U8()
        self.connection.call("getswitch", ctypes.byref(status), ctypes.byref(switches),
                             context="reading the reference switches")
        return Switch(switches.value >> (2 * self.number) & int(Switch.LEFT | Switch.RIGHT))

    @property
    def homing_state(self) -> HomingState:
        """The motor's homing state as the board reports it (HomingState.HOMED after a run)."""
        states = [U8(), U8(), U8()]
        self.connection.call("gethomingstate", *map(ctypes.byref, states), context="reading the homing state")
        return HomingState(states[self.number].value)

    @property
    def state(self) -> MotorState:
        """Position, target, velocity, v_max, a_max, ramp mode, switches and homing state at once."""
        state = KavriloMotorState()
        self._call("kavrilo_motor_state", ctypes.byref(state), what="reading the state")
        return MotorState.from_c(state)

    @property
    def limits(self) -> Limits:
        """The largest v_max and a_max the motor takes at the divisors it has now."""
        velocity, acceleration = I32(), I32()
        self._call("kavrilo_motor_limits", ctypes.byref(velocity), ctypes.byref(acceleration),
                   what="reading the limits")
        return Limits(velocity.value, acceleration.value)

    # -- parameters ------------------------------------------------------------------------

    def _within_limit(self, value: Any, what: str, unit: str, limit: int, limit_name: str) -> int:
        number = _checks.integer(value, f"{what} ({unit})", -(1 << 31), (1 << 31) - 1)
        if not 0 <= number <= limit:
            raise KavriloValueError(CODES["KAVRILO_ERR_OUT_OF_RANGE"], f"setting {what} of motor {self.number}",
                                    f"{what} {number} {unit} is outside what motor {self.number} takes at its "
                                    f"divisors: 0 to {limit} {unit} ({limit_name})")
        return number

    def _register_step(self, acceleration: bool, value: int) -> int:
        """What one register step is worth near `value`, in Hz or Hz/s, at the motor's divisors."""
        lib = self.connection
        pulse, ramp = self._divisors()
        if acceleration:
            register = lib.invoke("amax_calc", max(0, min(value, 0xFFFF)), CLOCK_HZ, pulse, ramp)
            low = lib.invoke("drhz_calc", register, CLOCK_HZ, pulse, ramp)
            high = lib.invoke("drhz_calc", register + 1, CLOCK_HZ, pulse, ramp)
        else:
            register = lib.invoke("vmax_calc", max(0, min(value, 0x7FFF)), CLOCK_HZ, pulse)
            low = lib.invoke("rhz_calc", register, CLOCK_HZ, pulse)
            high = lib.invoke("rhz_calc", register + 1, CLOCK_HZ, pulse)
        return abs(high - low)

    def _report_adjusted(self, what: str, asked: int, actual: int, acceleration: bool, unit: str) -> int:
        if actual != asked:
            LOG.info("%s of motor %d: asked %d %s, runs at %d %s", what, self.number, asked, unit, actual, unit)
            note = adjustment_note(f"{what} of motor {self.number}", asked, actual,
                                   self._register_step(acceleration, asked), unit)
            if note:
                warnings.warn(note, ValueAdjustedWarning, stacklevel=3)
        return actual

    def set_v_max(self, hz: int) -> int:
        """Sets the maximum velocity of moves in Hz and returns the velocity the board runs at
        (the nearest its register holds: `set_v_max(3000)` gives 2998 at the default divisors).
        A value above `limits.max_velocity` raises KavriloValueError and sends nothing."""
        value = self._within_limit(hz, "v_max", "Hz", self.limits.max_velocity, "motor.limits.max_velocity")
        status = U8()
        self._call("kavrilo_setvmax_checked", value, ctypes.byref(status), what=f"setting v_max to {value} Hz")
        return self._report_adjusted("v_max", value, self.v_max, False, "Hz")

    def set_a_max(self, hz_per_s: int) -> int:
        """Sets the acceleration of moves in Hz/s and returns the one the board runs at. A value
        above `limits.max_acceleration` raises KavriloValueError and sends nothing."""
        value = self._within_limit(hz_per_s, "a_max", "Hz/s", self.limits.max_acceleration,
                                   "motor.limits.max_acceleration")
        status = U8()
        self._call("kavrilo_setamax_checked", value, ctypes.byref(status), what=f"setting a_max to {value} Hz/s")
        return self._report_adjusted("a_max", value, self.a_max, True, "Hz/s")

    def set_v_min(self, hz: int) -> int:
        """Sets the velocity at which moves start and stop, in Hz, and returns the one the board
        runs at. A value above `limits.max_velocity` raises KavriloValueError and sends nothing."""
        value = self._within_limit(hz, "v_min", "Hz", self.limits.max_velocity, "motor.limits.max_velocity")
        status = U8()
        self._call("kavrilo_setvmin_checked", value, ctypes.byref(status), what=f"setting v_min to {value} Hz")
        return self._report_adjusted("v_min", value, self.v_min, False, "Hz")

    @property
    def v_max(self) -> int:
        """The maximum velocity of moves, in Hz, as the board runs it. Setting it sets the nearest
        value the register holds (`set_v_max` returns it); a value above `limits.max_velocity`
        raises KavriloValueError and sends nothing."""
        return self._get("getvmax", I16, "v_max")

    @v_max.setter
    def v_max(self, hz: int) -> None:
        self.set_v_max(hz)

    @property
    def a_max(self) -> int:
        """The acceleration of moves, in Hz/s, as the board runs it; set as `v_max` is (`set_a_max`)."""
        return self._get("getamax", U16, "a_max")

    @a_max.setter
    def a_max(self, hz_per_s: int) -> None:
        self.set_a_max(hz_per_s)

    @property
    def v_min(self) -> int:
        """The velocity (Hz) at which a move starts and stops; set as `v_max` is (`set_v_min`)."""
        return self._get("getvmin", I16, "v_min")

    @v_min.setter
    def v_min(self, hz: int) -> None:
        self.set_v_min(hz)

    @property
    def ramp_mode(self) -> RampMode:
        """How the ramp generator drives the motor: RAMP (moves to targets), SOFT, VELOCITY (jogs)
        or HOLD. `move_to` sets RAMP where it is needed, `jog` sets VELOCITY."""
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
        """The coil current scaling codes and the acceleration threshold between the first two
        (`CoilCurrents`); a code above 7 or a threshold above `limits.max_acceleration` is refused."""
        status, agtat, aleat, v0, threshold = U8(), U8(), U8(), U8(), U16()
        self._call("getcoilcurrent", *map(ctypes.byref, (status, agtat, aleat, v0, threshold)),
                   what="reading the coil currents")
        return CoilCurrents(agtat.value, aleat.value, v0.value, threshold.value)

    @coil_currents.setter
    def coil_currents(self, currents: CoilCurrents) -> None:
        above, below, still, threshold = currents
        values = [_checks.integer(v, f"coil current {name} (0..7)", 0, 7)
                  for v, name in ((above, "above_threshold"), (below, "below_threshold"), (still, "standstill"))]
        limit = self._within_limit(threshold, "the coil current threshold", "Hz/s", self.limits.max_acceleration,
                                   "motor.limits.max_acceleration")
        status = U8()
        self._call("kavrilo_setcoilcurrent_checked", *values, limit, ctypes.byref(status),
                   what="setting the coil currents")

    # -- moves -----------------------------------------------------------------------------

    def set_position(self, position: int = 0) -> None:
        """Defines the present place as `position` (microsteps), at rest: the motor does not move."""
        status = U8()
        self._call("initposition", _checks.position(position), ctypes.byref(status), what="setting the position")

    def move_to(self, position: int, *, wait: bool = True, timeout: Optional[float] = None,
                progress: Optional[Progress] = None, poll: float = 0.02) -> int:
        """Moves to `position` (microsteps) at v_max and a_max, in ramp mode (a motor left in
        velocity or hold mode is put in RAMP). With `wait`, returns the position reached once the
        motor stands at its target; MoveInterruptedError when it stopped short of it (stopped from
        elsewhere, or held by a reference switch). Without `wait`, returns the target."""
        target = _checks.position(position, "the target")
        _checks.optional_seconds(timeout, "the wait timeout")
        return self._guarded(lambda: self._call("kavrilo_move_to", target, what=f"moving to {target}"),
                             lambda: self._wait_arrival(target, timeout, progress, poll) if wait else target)

    def move_by(self, steps: int, *, wait: bool = True, timeout: Optional[float] = None,
                progress: Optional[Progress] = None, poll: float = 0.02) -> int:
        """Moves `steps` microsteps on from the present position (negative: to the left); as
        `move_to` otherwise."""
        offset = _checks.integer(steps, "the steps (microsteps)", -(1 << 24), 1 << 24)
        target = _checks.position(self.position + offset, "the target")
        return self.move_to(target, wait=wait, timeout=timeout, progress=progress, poll=poll)

    def jog(self, velocity: int) -> int:
        """Drives the motor at `velocity` Hz (negative toward the left) in velocity mode until
        `stop()` (or a reference switch); returns the velocity it runs at, which v_max bounds."""
        limit = self.limits.max_velocity
        hz = _checks.integer(velocity, "the velocity (Hz)", -(1 << 31), (1 << 31) - 1)
        if abs(hz) > limit:
            raise KavriloValueError(CODES["KAVRILO_ERR_OUT_OF_RANGE"], f"jogging motor {self.number}",
                                    f"the velocity {hz} Hz is beyond what motor {self.number} takes at its "
                                    f"divisors: -{limit} to {limit} Hz (motor.limits.max_velocity)")
        v_max = self.v_max
        status = U8()
        self._call("setvtarget", hz, ctypes.byref(status), what=f"setting the velocity {hz} Hz")
        self._call("setmode", int(RampMode.VELOCITY), ctypes.byref(status), what="jogging")
        running = max(-v_max, min(v_max, hz))
        if running != hz:
            LOG.info("motor %d jogs at its v_max: %d Hz, not %d Hz", self.number, running, hz)
        return running

    move_velocity = jog

    def home(self, *, direction: Direction = "left", velocity: int = 1000, back_off: int = HOMING_BACK_OFF_DEFAULT,
             position: int = 0, wait: bool = True, timeout: Optional[float] = None,
             progress: Optional[Progress] = None, poll: float = 0.02) -> int:
        """A homing run: drives toward the `direction` switch at `velocity` Hz, stops on it, moves
        `back_off` microsteps back from the switch point (off the switch), and the place where it
        then stands becomes `position`. With `back_off=0` it stays on the switch, past it by its
        braking distance, and the switch point becomes `position`. With `wait`, returns the
        position once the run has ended (`position`, with a back-off), and raises HomingError if
        it did not home."""
        if direction not in ("left", "right"):
            raise ValueError(f"the homing direction must be 'left' or 'right', not {direction!r}")
        side = INTEGERS["KAVRILO_HOMING_MODE_RIGHT" if direction == "right" else "KAVRILO_HOMING_MODE_LEFT"]
        back = _checks.integer(back_off, "the back-off (microsteps)", 0, 0xFFFF)
        limit = self.limits.max_velocity
        hz = _checks.integer(velocity, "the homing velocity (Hz)", 1, 0x7FFF)
        if hz > limit:
            raise KavriloValueError(CODES["KAVRILO_ERR_OUT_OF_RANGE"], f"homing motor {self.number}",
                                    f"the homing velocity {hz} Hz is more than motor {self.number} takes at its "
                                    f"divisors: 1 to {limit} Hz (motor.limits.max_velocity)")
        home = _checks.position(position, "the home position")
        _checks.optional_seconds(timeout, "the wait timeout")

        def ended() -> int:
            if not wait:
                return self.position
            where = self.wait(timeout, progress, poll)
            state = self.homing_state
            if state != HomingState.HOMED:
                raise HomingError(self.number, state)
            return where

        return self._guarded(lambda: self._call("kavrilo_home", side, hz, back, home, what="starting the homing run"),
                             ended)

    def stop(self, *, wait: bool = False) -> int:
        """Brakes the motor at a_max (ends a homing run) and returns where it comes to rest. A jog
        (velocity mode) is waited for and put back in ramp mode at the place it stands, as the
        kavrilo tool's stop does, so that moves go to targets again; with `wait`, any motor is
        waited for until it stands."""
        where = I32()
        mode, status = U8(), U8()
        self._call("getmode", ctypes.byref(mode), ctypes.byref(status), what="reading the ramp mode")
        homing = self.homing_state in (HomingState.SEARCHING, HomingState.STOPPING, HomingState.BACKING_OFF)
        if wait or (mode.value == RampMode.VELOCITY and not homing):
            self._call("kavrilo_halt", BRAKING_WAIT_MS, ctypes.byref(where), what="stopping")
        else:
            self._call("kavrilo_stop", ctypes.byref(where), what="stopping")
        return where.value

    def wait(self, timeout: Optional[float] = None, progress: Optional[Progress] = None,
             poll: float = 0.02) -> int:
        """Waits until the motor stands at its target, or its homing run has ended; returns the
        position. `progress(state)` is called after every poll; a true result stops the wait
        (WaitCancelledError). No arrival within `timeout` seconds raises WaitTimeoutError; None
        waits as long as it takes. A motor that stands short of its target and will not move on
        (a reference switch holds it, or velocity mode) raises MoveInterruptedError. The board
        stays available to other threads, and to the callback, during the wait."""
        limit = _checks.optional_seconds(timeout, "the wait timeout")
        poll_ms = max(1, _checks.seconds_to_ms(poll, "the poll period"))
        failures = _Failures()

        # Called by kavrilo_wait after every poll. An interrupt (Ctrl-C) is raised in here, at the
        # latest at the next poll; it and an error of `progress` end the wait and are raised
        # again once the library's call has returned.
        def report(_motor: int, state: Any, _user: Any) -> int:
            try:
                if failures:
                    return 1
                return 1 if progress is not None and progress(MotorState.from_c(state.contents)) else 0
            except BaseException as error:
                failures.append(error)
                return 1

        report.kavrilo_failures = failures  # type: ignore[attr-defined]
        _keep_callback_failures()
        callback = kavrilo_progress_fn(report)
        left_ms = None if limit is None else round(limit * 1000)
        while True:
            slice_ms = WAIT_SLICE_MS if left_ms is None else min(left_ms, WAIT_SLICE_MS)
            code = self.connection.invoke("kavrilo_wait", self.number, slice_ms, poll_ms, callback, None,
                                          self.connection.timeout_ms)
            if failures:
                raise failures[0]
            if code == 0:
                return self.position
            if code == WAIT_TIMEOUT and (left_ms is None or left_ms > slice_ms):
                left_ms = None if left_ms is None else left_ms - slice_ms
                continue
            if code == WAIT_TIMEOUT:
                raise WaitTimeoutError(code, f"motor {self.number} did not arrive within {limit:g} s")
            if code == WAIT_CANCELLED:
                raise WaitCancelledError(code, f"waiting for motor {self.number}")
            if code == NOT_AT_TARGET:
                state = self.state
                held = state.switches and state.ramp_mode in (RampMode.RAMP, RampMode.SOFT)
                raise MoveInterruptedError(self.number, state.position, state.target,
                                           f"the {str(state.switches.name).lower()} reference switch holds it"
                                           if held else f"its ramp mode is {state.ramp_mode.name}, which does "
                                           f"not go to targets (move_to sets RAMP)")
            check(code, f"waiting for motor {self.number}")

    def _wait_arrival(self, target: int, timeout: Optional[float], progress: Optional[Progress],
                      poll: float) -> int:
        where = self.wait(timeout, progress, poll)
        if where != target:
            raise MoveInterruptedError(self.number, where, target,
                                       "it was stopped (motor.stop(), another thread, or another program)")
        return where

    def _guarded(self, start: Callable[[], None], then: Callable[[], int]) -> int:
        """Starts a move and runs `then` (its wait), stopping the motor when either is broken off
        by an interrupt or by an error of the progress callback: a motor is never left running
        unwatched by a failed script. The library's own errors (a timeout, a cancel, a board
        failure) leave the decision to the caller."""
        try:
            start()
            return then()
        except KavriloError:
            raise
        except BaseException:
            self._stop_quietly()
            raise

    def _stop_quietly(self) -> None:
        try:
            self.stop(wait=True)
        except KavriloError:
            pass

    # -- EEPROM ----------------------------------------------------------------------------

    def save_position(self) -> None:
        """Has the board store the motor's position in its EEPROM."""
        self._call("saveposition", what="saving the position")

    def restore_position(self) -> None:
        """Has the board bring back the position stored with `save_position`."""
        self._call("restoreposition", what="restoring the position")


__all__ = ["Motor", "MotorState", "CoilCurrents", "Limits", "HomingError", "Direction", "ValueAdjustedWarning",
           "HOMING_BACK_OFF_DEFAULT", "adjustment_note"]
