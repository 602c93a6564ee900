"""KavriloMotor: one motor of a board, with the interface generic Tango motor clients expect.

Position and the motion settings are in user units: `Step_per_unit` microsteps make one unit,
and the user position is `Sign * DialPosition + Offset` (the conversions are kavrilo.units').
State MOVING while it moves or homes (Position's quality CHANGING meanwhile), ON at rest, ALARM on
a limit switch, FAULT while the board is gone. The settings the device wrote are written back
when the board comes back. The position is referenced as the kavrilo tool's and the package's
marks say: once homed or defined since the board last appeared.

Where the stage profile holds the motor's axis, the axis gives the unit, the scale and the soft
limits, which then hold while the device runs (a write of another Step_per_unit, Sign or Offset
is refused), and the defaults of the rates, the homing and the coil currents."""
from __future__ import annotations

import ctypes
import threading
from typing import Dict, List, Optional, Tuple

import tango
from tango import AttrQuality, AttrWriteType, DevState
from tango.server import attribute, command, device_property

import kavrilo
from kavrilo.stages import AxisProfile, StageProfile, device_appearance, mark_referenced, referenced_motors
from kavrilo.units import Scale

from .device_base import BoardDevice
from .link import Poll, motor_moving
from .profile_binding import AxisBinding, BindingError, find_axis, find_profile

# The motion settings: the board's parameter each one sets, and whether it is in the board's units
# (Hz, Hz/s) rather than the user's. Acceleration and Deceleration share the board's one a_max.
SETTINGS: Dict[str, Tuple[str, bool]] = {
    "Velocity": ("v_max", False),
    "Base_rate": ("v_min", False),
    "Acceleration": ("a_max", False),
    "Deceleration": ("a_max", False),
    "VMax": ("v_max", True),
    "AMax": ("a_max", True),
}
# The attributes in the user's unit, and how each names it.
USER_UNITS = {"Position": "{}", "DialPosition": "{}", "Offset": "{}", "Velocity": "{}/s", "Base_rate": "{}/s",
              "ActualVelocity": "{}/s", "Acceleration": "{}/s^2", "Deceleration": "{}/s^2"}
# Which of the motor's limits (kavrilo.Limits) bounds each parameter.
LIMIT_OF = {"v_max": "max_velocity", "v_min": "max_velocity", "a_max": "max_acceleration"}
HOMING_RUN = (kavrilo.HomingState.SEARCHING, kavrilo.HomingState.STOPPING, kavrilo.HomingState.BACKING_OFF)
SWITCH_NAMES = ((kavrilo.Switch.LEFT, "left"), (kavrilo.Switch.RIGHT, "right"))


def number(value: float) -> str:
    return f"{value:.6g}"


def motor_condition(state: kavrilo.MotorState, scale: Scale, unit: str, referenced: bool) -> tuple:
    """The Tango state and status of a motor's state, positions and speeds in user units."""
    where = f"{number(scale.position(state.position))} {unit}"
    unreferenced = "" if referenced else \
        "; the position is not referenced: home the motor or define its position (DefinePosition)"
    homing = state.homing_state
    if motor_moving(state) and homing in HOMING_RUN:
        return DevState.MOVING, f"homing ({homing.name.lower().replace('_', ' ')}) at {where}"
    switches = [name for flag, name in SWITCH_NAMES if flag in state.switches]
    if motor_moving(state):
        speed = number(scale.sign * scale.rate(state.velocity))
        return DevState.MOVING, (f"moving at {speed} {unit}/s, at {where}, "
                                 f"to {number(scale.position(state.target))} {unit}{unreferenced}")
    if switches:
        return DevState.ALARM, f"{' and '.join(switches)} limit switch active at {where}{unreferenced}"
    return DevState.ON, f"at rest at {where}{unreferenced}"


def current_attribute(field: str, doc: str) -> attribute:
    """A memorized attribute for one of the motor's coil currents (kavrilo.CoilCurrents' `field`)."""
    name = f"KavriloMotor.{field}"

    def read(self: "KavriloMotor") -> int:
        return getattr(self._coil_currents(name), field)

    def write(self: "KavriloMotor", value: int) -> None:
        self._write_currents({field: int(value)}, name)

    top = {} if field == "threshold" else {"max_value": 7}   # the threshold's: the motor's limit
    return attribute(read, dtype=int, access=AttrWriteType.READ_WRITE, memorized=True, hw_memorized=True,
                     min_value=0, **top, unit="Hz/s" if field == "threshold" else "", format="%d",
                     doc=doc).setter(write)


class KavriloMotor(BoardDevice):
    """A motor (0, 1 or 2) of the board with the serial number `serial`."""

    motor = device_property(dtype=int, default_value=0, doc="the motor number: 0, 1 or 2")
    profile = device_property(dtype=str, default_value="",
                              doc="the stage profile (empty: $KAVRILO_PROFILE, else "
                                  "$XDG_CONFIG_HOME/kavrilo/stages.toml where that file exists)")
    axis = device_property(dtype=str, default_value="",
                           doc="the profile's axis that is this motor (empty: the axis of this serial and motor)")
    trust_unreferenced = device_property(dtype=bool, default_value=False,
                                         doc="Position may be written within the profile's soft limits while "
                                             "the position is not referenced")
    unit = device_property(dtype=str, default_value="microsteps",
                           doc="the user unit's name (mm, deg, ...); the profile's axis gives its own")
    soft_limits = device_property(dtype=(float,), default_value=[],
                                  doc="[low, high] user positions Position may be set to (empty: the board's range); "
                                      "the profile's axis gives its own")
    homing_direction = device_property(dtype=str, default_value="left",
                                       doc="Home searches this switch (the profile's axis may give it)")
    homing_velocity = device_property(dtype=int, default_value=1000,
                                      doc="Home's search velocity, Hz (the profile's axis may give it)")
    homing_back_off = device_property(dtype=int, default_value=kavrilo.HOMING_BACK_OFF_DEFAULT,
                                      doc="microsteps Home moves off the switch (0: it rests on it, in ALARM; "
                                          "the profile's axis may give it)")
    home_position = device_property(dtype=float, default_value=0.0,
                                    doc="the user position Home gives the place it ends at, off the switch "
                                        "(with homing_back_off 0: the switch point)")

    def init_device(self) -> None:
        self._scale = Scale()
        self._settings_lock = threading.Lock()
        self._wanted: Dict[str, float] = {}   # board parameter -> the user-unit rate written
        self._currents: Dict[str, int] = {}   # coil current field -> the value written
        self._limits = kavrilo.Limits(0x7FFF, 0xFFFF)
        self._v_min_hz = 0
        # parameter -> (the board's value after a write, the rate written)
        self._echo: Dict[str, Tuple[int, float]] = {}
        self._referenced = False
        self._board_serial = ""      # the board opened, and which of its appearances (for the marks)
        self._appearance = ""
        self._stage: Optional[StageProfile] = None    # the stage profile found
        self._binding: Optional[AxisBinding] = None   # this motor's axis in it
        # What the properties or the profile's axis say: unit, soft limits, homing.
        self._unit = "microsteps"
        self._soft_limits: Tuple[float, ...] = ()
        self._homing_settings: Tuple[str, int, int] = ("left", 1000, kavrilo.HOMING_BACK_OFF_DEFAULT)
        self._homing = False         # a Home was started here
        self._homing_seen = False    # and the board was seen running it
        self._published: Dict[str, object] = {}
        super().init_device()

    def property_problem(self) -> str:
        self._unit, self._soft_limits = self.unit, tuple(self.soft_limits)
        self._homing_settings = (self.homing_direction, self.homing_velocity, self.homing_back_off)
        if self.motor not in range(kavrilo.MOTOR_COUNT):
            return f"the motor property must be 0, 1 or 2, not {self.motor}"
        if len(self.soft_limits) not in (0, 2) or (self.soft_limits and self.soft_limits[0] > self.soft_limits[1]):
            return (f"the soft_limits property must be empty or [low, high] with low <= high, "
                    f"not {list(self.soft_limits)}")
        return self._profile_problem()

    def _profile_problem(self) -> str:
        """Finds the stage profile and this motor's axis in it, and takes what the axis gives; or
        says why the profile cannot be used (nothing is then sent to the board)."""
        name = self.axis.strip()
        try:
            self._stage = find_profile(self.profile.strip())
            if self._stage is None:
                return f"the axis property names '{name}', but no stage profile is found" if name else ""
            axis = find_axis(self._stage, name, self.serial.strip(), self.motor)
            if axis is not None:
                self._bind(axis)
        except (kavrilo.ProfileError, BindingError, kavrilo.LibraryLoadError) as error:
            return f"the stage profile cannot be used: {error}"
        return ""

    def _bind(self, axis: AxisProfile) -> None:
        """Takes the unit, scale, soft limits, rates, homing and coil currents of the axis."""
        assert self._stage is not None
        binding = self._binding = AxisBinding(self._stage, axis)
        self._unit, self._soft_limits, self._scale = axis.unit, binding.soft_limits, binding.scale
        self._homing_settings = binding.homing(*self._homing_settings)
        with self._settings_lock:
            self._wanted.update(binding.rates)
            self._currents.update(binding.currents)

    def board_serial(self) -> str:
        return self.serial.strip() or (self._binding.axis.board if self._binding is not None else "")

    def init_attributes(self) -> None:
        if not tango.Util.instance()._UseDb:
            return  # PyTango 9.3 crashes setting attribute properties without a database: units stay unnamed
        attributes = self.get_device_attr()
        for name, pattern in USER_UNITS.items():
            attribute = attributes.get_attr_by_name(name)
            properties = attribute.get_properties()
            properties.unit = pattern.format(self._unit)
            attribute.set_properties(properties)

    def setup_events(self) -> None:
        self.set_change_event("Position", True, True)   # Tango applies abs_change/rel_change
        self.set_change_event("Limit_switches", True, False)

    def state_of(self, poll: Poll) -> kavrilo.MotorState:
        return poll.states[self.motor]

    def evaluate(self, poll: Poll) -> tuple:
        state = self.state_of(poll)
        if self._homing and state.homing_state in HOMING_RUN:
            self._homing_seen = True
        elif self._homing_seen and not motor_moving(state):   # the end of a Home: homed references it
            self._homing = self._homing_seen = False
            if state.homing_state == kavrilo.HomingState.HOMED:
                self._mark_referenced()
        condition, status = motor_condition(state, self._scale, self._unit, self._referenced)
        return condition, status + (f"; {self._binding.description}" if self._binding is not None else "")

    def publish(self, poll: Poll) -> None:
        state = self.state_of(poll)
        value, quality = self._position_of(state)
        if (value, quality) != self._published.get("Position"):   # Tango then applies the criteria
            self._published["Position"] = (value, quality)
            self.push_change_event("Position", value, poll.stamps[self.motor], quality)
        switches = self._switches_of(state)
        if switches != self._published.get("Limit_switches"):
            self._published["Limit_switches"] = switches
            self.push_change_event("Limit_switches", switches)

    # -- the board comes back ----------------------------------------------------------------

    def restore(self, board: kavrilo.Board) -> None:
        motor = board.motor(self.motor)
        with tango.AutoTangoMonitor(self):   # called on the link's thread: as a command would
            if self._binding is None and self._stage is not None and not self.axis.strip():
                axis = find_axis(self._stage, "", board.serial, self.motor)   # no serial named: the one opened
                if axis is not None:
                    self._bind(axis)
                    self.init_attributes()
            with self._settings_lock:
                wanted, currents = dict(self._wanted), dict(self._currents)
            # Referenced as the kavrilo tool and the package see it: marked since the board appeared.
            self._board_serial = board.serial
            self._appearance = device_appearance(board.info.path) if board.info.path else ""
            self._referenced = referenced_motors(self._board_serial, self._appearance)[self.motor]
            self._homing = self._homing_seen = False
            self._limits = motor.limits
            for parameter, rate in wanted.items():
                try:
                    self._send(motor, parameter, rate)
                except ValueError as error:   # beyond this board's limits: it keeps its own, and reads so
                    self.error_stream(f"{parameter} not set: {error}")
            if currents:
                motor.coil_currents = motor.coil_currents._replace(**currents)
            self._v_min_hz = motor.v_min
            self._update_ranges()

    # -- conversions ---------------------------------------------------------------------------

    def _position_of(self, state: kavrilo.MotorState) -> Tuple[float, AttrQuality]:
        quality = AttrQuality.ATTR_CHANGING if motor_moving(state) else AttrQuality.ATTR_VALID
        return self._scale.position(state.position), quality

    def _switches_of(self, state: kavrilo.MotorState) -> List[bool]:
        """[home, upper, lower]: the homing switch, the switch on the side of rising microsteps
        (right), the one on the falling side (left)."""
        left, right = kavrilo.Switch.LEFT in state.switches, kavrilo.Switch.RIGHT in state.switches
        return [right if self._homing_settings[0] == "right" else left, right, left]

    def _send(self, motor: kavrilo.Motor, parameter: str, rate: float) -> None:
        """Sets the board's `parameter` to `rate` user units (per second)."""
        hz, limit = self._scale.hz(rate), getattr(self._limits, LIMIT_OF[parameter])
        if not 0 <= hz <= limit:
            raise ValueError(f"{number(rate)} {self._unit}/s is {hz} Hz on the board, beyond its 0 to {limit}")
        setattr(motor, parameter, hz)
        self._echo[parameter] = (getattr(motor, parameter), rate)
        if parameter == "v_min":
            self._v_min_hz = self._echo[parameter][0]

    def _write_setting(self, name: str, value: float) -> None:
        """Writes a setting; it is kept in user units, so that a change of scale keeps the speed
        in user units and the board gets it again when it comes back."""
        parameter, raw = SETTINGS[name]
        if self._binding is not None and parameter in self._binding.rates and self._starting():
            return  # a value memorized in the database: the profile's axis gives this one at start
        rate = self._scale.rate(value) if raw else value
        self._motor(f"KavriloMotor.{name}", lambda m: self._send(m, parameter, rate))
        with self._settings_lock:
            self._wanted[parameter] = rate
        self.refreshed()

    def _rate_of(self, name: str) -> float:
        parameter, raw = SETTINGS[name]
        state = self._polled(f"KavriloMotor.{name}")
        hz = self._v_min_hz if parameter == "v_min" else getattr(state, parameter)
        if raw:
            return float(hz)
        board_hz, written = self._echo.get(parameter, (None, 0.0))
        # The register holds the nearest value it can: while it holds what the write left there,
        # the setting reads as written.
        return written if board_hz == hz else self._scale.rate(hz)

    def _set_scale(self, scale: Scale) -> None:
        """A new scale: the settings keep their values in user units, so the board's change."""
        self._scale = scale
        with self._settings_lock:
            wanted = dict(self._wanted)
        if wanted and self.link is not None and self.link.is_open():
            self._motor("KavriloMotor.scale", lambda m: [self._send(m, p, r) for p, r in wanted.items()])
        self._update_ranges()
        if self.link is not None and self.link.is_open():
            self.refreshed()

    def _update_ranges(self) -> None:
        """max_value of every setting from the motor's limits at the present scale; Position's
        range from the soft limits within what the board's position register holds."""
        attributes = self.get_device_attr()
        for name, (parameter, raw) in SETTINGS.items():
            limit = getattr(self._limits, LIMIT_OF[parameter])
            attributes.get_w_attr_by_name(name).set_max_value(limit if raw else self._scale.rate(limit))
        attributes.get_w_attr_by_name("CurrentThreshold").set_max_value(self._limits.max_acceleration)
        low, high = self._scale.position_range(kavrilo.POSITION_MIN, kavrilo.POSITION_MAX)
        if self._soft_limits:
            low, high = max(low, self._soft_limits[0]), min(high, self._soft_limits[1])
        position = attributes.get_w_attr_by_name("Position")
        position.set_min_value(low)
        position.set_max_value(high)

    def _motor(self, origin: str, action) -> object:
        return self.on_board(lambda board: action(board.motor(self.motor)), origin)

    def _polled(self, origin: str) -> kavrilo.MotorState:
        return self.state_of(self.last_poll(origin))

    # -- the scale: memorized, and written back at start before the settings ---------------------

    @attribute(dtype=float, access=AttrWriteType.READ_WRITE, memorized=True, hw_memorized=True, format="%.6g",
               doc="microsteps per user unit, above 0 (Sign gives the direction)")
    def Step_per_unit(self) -> float:
        return self._scale.step_per_unit

    @Step_per_unit.write
    def Step_per_unit(self, value: float) -> None:
        self._write_scale("Step_per_unit", step_per_unit=value)

    @attribute(dtype=tango.DevShort, access=AttrWriteType.READ_WRITE, memorized=True, hw_memorized=True,
               min_value=-1, max_value=1, doc="1: the user axis runs with the microsteps; -1: against them")
    def Sign(self) -> int:
        return self._scale.sign

    @Sign.write
    def Sign(self, value: int) -> None:
        self._write_scale("Sign", sign=int(value))

    @attribute(dtype=float, access=AttrWriteType.READ_WRITE, memorized=True, hw_memorized=True, format="%10.4f",
               doc="the user position of dial position 0")
    def Offset(self) -> float:
        return self._scale.offset

    @Offset.write
    def Offset(self, value: float) -> None:
        self._write_scale("Offset", offset=value)

    def _write_scale(self, name: str, **change: float) -> None:
        """A new scale; on a profile's axis, the axis's scale holds: a write of the value it has
        changes nothing, one of another value is refused (and a memorized one ignored at start),
        so that the profile and the device never disagree."""
        if self._binding is None:
            self._set_scale(self._new_scale(**change))
            return
        (field, value), = change.items()
        held = getattr(self._scale, field)
        if value == held:
            return
        if self._starting():
            self.info_stream(f"the memorized {name} {number(value)} is not used: {self._binding.description} "
                             f"gives {number(held)}")
            return
        tango.Except.throw_exception(
            "ProfileScale", f"{name} is {number(held)} on {self._binding.description}, where the scale comes "
                            f"from: change it there and run Init on the device", f"KavriloMotor.{name}")

    @staticmethod
    def _starting() -> bool:
        """The server starts: Tango writes the memorized values back."""
        return bool(tango.Util.instance().is_svr_starting())

    def _new_scale(self, **change: float) -> Scale:
        fields = {"step_per_unit": self._scale.step_per_unit, "sign": self._scale.sign,
                  "offset": self._scale.offset, **change}
        try:
            return Scale(**fields)
        except ValueError as error:
            tango.Except.throw_exception("ValueError", str(error), "KavriloMotor.scale")

    # -- position ----------------------------------------------------------------------------

    @attribute(dtype=float, access=AttrWriteType.READ_WRITE, format="%10.4f",
               abs_change="1e-9", doc="the user position; writing it moves the motor there at Velocity "
                                      "and Acceleration. Quality CHANGING while the motor moves")
    def Position(self) -> tuple:
        poll = self.last_poll("KavriloMotor.Position")
        value, quality = self._position_of(self.state_of(poll))
        return value, poll.stamps[self.motor], quality   # stamped with the time it was read from the board

    @Position.write
    def Position(self, target: float) -> None:
        steps = self._steps(target, "KavriloMotor.Position")
        self._check_soft_limits(steps)
        self._motor("KavriloMotor.Position", lambda m: m.move_to(steps, wait=False))
        self.refreshed()

    def _check_soft_limits(self, steps: int) -> None:
        """Refuses a target beyond the soft limits (also when a client widened Position's range),
        and, for the profile's soft limits, any target while the position is not referenced."""
        if not self._soft_limits:
            return
        low, high = self._soft_limits
        whose = self._binding.description if self._binding is not None else "the soft_limits property"
        if self._binding is not None and not self._referenced and not self.trust_unreferenced:
            tango.Except.throw_exception(
                "Unreferenced", f"the position is not referenced since the board appeared, so the soft limits of "
                                f"{whose} cannot be trusted: home the motor or define its position (Home, "
                                f"DefinePosition, Zero), or set the device property trust_unreferenced; "
                                f"nothing was moved", "KavriloMotor.Position")
        reached = self._scale.position(steps)
        if not low <= reached <= high:
            tango.Except.throw_exception(
                "SoftLimit", f"{number(reached)} {self._unit} lies beyond the soft limit "
                             f"{number(low if reached < low else high)} {self._unit} of {whose} (limits "
                             f"{number(low)} to {number(high)} {self._unit}); nothing was moved",
                "KavriloMotor.Position")

    def _steps(self, position: float, origin: str) -> int:
        try:
            return self._scale.steps(position)
        except ValueError as error:
            tango.Except.throw_exception("ValueError", str(error), origin)

    @attribute(dtype=float, format="%10.4f", doc="the position before Sign and Offset: microsteps / Step_per_unit")
    def DialPosition(self) -> float:
        return self._scale.dial(self._polled("KavriloMotor.DialPosition").position)

    @attribute(dtype=bool, doc="the position is referenced: homed or defined since the board appeared (as the "
                               "kavrilo tool and package mark it)")
    def Referenced(self) -> bool:
        return self._referenced

    def _mark_referenced(self) -> None:
        self._referenced = True
        mark_referenced(self._board_serial, self._appearance, self.motor)

    @attribute(dtype=str, doc="the stage profile's axis the unit and scale come from: 'axis NAME of FILE:LINE' "
                              "(empty: the device's own properties and attributes)")
    def StageAxis(self) -> str:
        return self._binding.description if self._binding is not None else ""

    # -- motion settings in user units (memorized, written back when the board comes back) ------

    @attribute(dtype=float, access=AttrWriteType.READ_WRITE, memorized=True, hw_memorized=True, min_value=0,
               format="%.6g", doc="the velocity of moves, user units/s (the board's v_max)")
    def Velocity(self) -> float:
        return self._rate_of("Velocity")

    @Velocity.write
    def Velocity(self, value: float) -> None:
        self._write_setting("Velocity", value)

    @attribute(dtype=float, access=AttrWriteType.READ_WRITE, memorized=True, hw_memorized=True, min_value=0,
               format="%.6g", doc="the velocity moves start and stop at, user units/s (the board's v_min)")
    def Base_rate(self) -> float:
        return self._rate_of("Base_rate")

    @Base_rate.write
    def Base_rate(self, value: float) -> None:
        self._write_setting("Base_rate", value)

    @attribute(dtype=float, access=AttrWriteType.READ_WRITE, memorized=True, hw_memorized=True, min_value=0,
               format="%.6g", doc="the acceleration of moves, user units/s^2 (the board's a_max)")
    def Acceleration(self) -> float:
        return self._rate_of("Acceleration")

    @Acceleration.write
    def Acceleration(self, value: float) -> None:
        self._write_setting("Acceleration", value)

    @attribute(dtype=float, access=AttrWriteType.READ_WRITE, min_value=0, format="%.6g",
               doc="the deceleration of moves, user units/s^2: the board brakes at its acceleration, so "
                   "this is Acceleration, and writing one writes both")
    def Deceleration(self) -> float:
        return self._rate_of("Deceleration")

    @Deceleration.write
    def Deceleration(self, value: float) -> None:
        self._write_setting("Deceleration", value)

    @attribute(dtype=float, format="%.6g",
               doc="the velocity now, user units/s (negative toward falling user positions)")
    def ActualVelocity(self) -> float:
        return self._scale.sign * self._scale.rate(self._polled("KavriloMotor.ActualVelocity").velocity)

    @attribute(dtype=int, access=AttrWriteType.READ_WRITE, unit="Hz", min_value=0, format="%d",
               doc="Velocity in the board's units")
    def VMax(self) -> int:
        return int(self._rate_of("VMax"))

    @VMax.write
    def VMax(self, hz: int) -> None:
        self._write_setting("VMax", hz)

    @attribute(dtype=int, access=AttrWriteType.READ_WRITE, unit="Hz/s", min_value=0, format="%d",
               doc="Acceleration in the board's units")
    def AMax(self) -> int:
        return int(self._rate_of("AMax"))

    @AMax.write
    def AMax(self, hz_per_s: int) -> None:
        self._write_setting("AMax", hz_per_s)

    @attribute(dtype=(int,), max_dim_x=4, access=AttrWriteType.READ_WRITE,
               doc="current scaling codes 0..7 above and at or below the threshold and at standstill, "
                   "then the acceleration threshold in Hz/s")
    def CoilCurrents(self) -> List[int]:
        return list(self._coil_currents("KavriloMotor.CoilCurrents"))

    @CoilCurrents.write
    def CoilCurrents(self, values: List[int]) -> None:
        values = [int(v) for v in values]
        if len(values) != 4:
            tango.Except.throw_exception("ValueError", "give four values: above, below, standstill, threshold",
                                         "KavriloMotor.CoilCurrents")
        self._write_currents(dict(zip(kavrilo.CoilCurrents._fields, values)), "KavriloMotor.CoilCurrents")

    def _coil_currents(self, origin: str) -> kavrilo.CoilCurrents:
        return self._motor(origin, lambda m: m.coil_currents)

    def _write_currents(self, change: Dict[str, int], origin: str) -> None:
        """Sets some of the coil currents, kept to be written back when the board comes back."""
        if self._binding is not None and self._starting():   # memorized: the profile's codes win at start
            change = {field: code for field, code in change.items() if field not in self._binding.currents}
            if not change:
                return
        def write(motor: kavrilo.Motor) -> None:
            motor.coil_currents = motor.coil_currents._replace(**change)
        self._motor(origin, write)
        with self._settings_lock:
            self._currents.update(change)

    # The coil currents one by one, memorized (a spectrum cannot be).
    CurrentAboveThreshold = current_attribute("above_threshold", "the current scaling code 0..7 above the threshold")
    CurrentBelowThreshold = current_attribute("below_threshold",
                                              "the current scaling code 0..7 at or below the threshold")
    CurrentStandstill = current_attribute("standstill", "the current scaling code 0..7 at standstill")
    CurrentThreshold = current_attribute("threshold", "the acceleration threshold between the two, Hz/s")

    # -- switches and homing -------------------------------------------------------------------

    @attribute(dtype=(bool,), max_dim_x=3, doc="[home, upper, lower] limit switches: the homing_direction switch, "
                                               "the right one (rising microsteps), the left one")
    def Limit_switches(self) -> List[bool]:
        return self._switches_of(self._polled("KavriloMotor.Limit_switches"))

    @attribute(dtype=bool, doc="the left reference switch is active")
    def LeftLimit(self) -> bool:
        return kavrilo.Switch.LEFT in self._polled("KavriloMotor.LeftLimit").switches

    @attribute(dtype=bool, doc="the right reference switch is active")
    def RightLimit(self) -> bool:
        return kavrilo.Switch.RIGHT in self._polled("KavriloMotor.RightLimit").switches

    @attribute(dtype=kavrilo.HomingState, doc="the motor's homing state as the board reports it")
    def HomingState(self) -> kavrilo.HomingState:
        return self._polled("KavriloMotor.HomingState").homing_state

    # -- commands ----------------------------------------------------------------------------

    @command(doc_in="brakes the motor at its acceleration; ends a homing run")
    def Stop(self) -> None:
        self._motor("KavriloMotor.Stop", lambda m: m.stop())
        self.refreshed()

    @command(doc_in="stops the motor at once, without braking (steps may be lost); ends a homing run")
    def Abort(self) -> None:
        self.on_board(lambda board: halt(board, self.motor), "KavriloMotor.Abort")
        self.refreshed()

    @command(dtype_in=float, doc_in="makes the present place this user position, without moving "
                                    "(Offset stays; the board's count changes); the position is then referenced")
    def DefinePosition(self, position: float) -> None:
        steps = self._steps(position, "KavriloMotor.DefinePosition")
        if not kavrilo.POSITION_MIN <= steps <= kavrilo.POSITION_MAX:
            tango.Except.throw_exception("ValueError", f"{number(position)} {self._unit} is {steps} microsteps, "
                                         f"beyond the board's position range", "KavriloMotor.DefinePosition")
        self._motor("KavriloMotor.DefinePosition", lambda m: m.set_position(steps))
        self._mark_referenced()
        self.refreshed()

    @command(doc_in="a homing run toward the homing_direction switch, with the homing_ properties (or the "
                    "profile's axis's homing); it moves homing_back_off microsteps off the switch; the position "
                    "is then referenced")
    def Home(self) -> None:
        home = self._steps(self.home_position, "KavriloMotor.Home")
        direction, velocity, back_off = self._homing_settings
        self._motor("KavriloMotor.Home", lambda m: m.home(
            direction=direction, velocity=velocity, back_off=back_off, position=home, wait=False))
        self._homing, self._homing_seen = True, False
        self.refreshed()

    @command(doc_in="makes the present place dial position 0, without moving; the position is then referenced")
    def Zero(self) -> None:
        self._motor("KavriloMotor.Zero", lambda m: m.set_position(0))
        self._mark_referenced()
        self.refreshed()


def halt(board: kavrilo.Board, number: int) -> None:
    """Stops motor `number` at once: a homing run is aborted, then the motor is held with no
    velocity, its target set where it stands, and given its ramp mode back."""
    motor = board.motor(number)
    if motor.homing_state in HOMING_RUN:
        board.call("aborthoming", number, context=f"aborting the homing run of motor {number}")
    mode = motor.ramp_mode
    motor.ramp_mode = kavrilo.RampMode.HOLD
    status = ctypes.c_uint8()
    board.call("setvactual", number, 0, ctypes.byref(status), context=f"halting motor {number}")
    motor.move_to(motor.position, wait=False)
    motor.ramp_mode = mode
