"""KavriloMotor: one motor of a board. Position (write: move there), velocities and accelerations
in Hz and Hz/s, limit switches and homing; State MOVING while it moves, ON at rest, ALARM on a
limit switch, FAULT while the board is gone."""
from __future__ import annotations

from typing import List

import tango
from tango import AttrWriteType, DevState
from tango.server import attribute, command, device_property

import kavrilo

from .device_base import BoardDevice
from .link import Poll

MOVING_RAMP_MODES = (kavrilo.RampMode.RAMP, kavrilo.RampMode.SOFT)


def motor_condition(state: kavrilo.MotorState) -> tuple:
    """The Tango state and status of a motor's state."""
    homing = state.homing_state
    if homing in (kavrilo.HomingState.SEARCHING, kavrilo.HomingState.STOPPING, kavrilo.HomingState.BACKING_OFF):
        return DevState.MOVING, f"homing ({homing.name.lower().replace('_', ' ')}) at {state.position}"
    switches = [name for flag, name in ((kavrilo.Switch.LEFT, "left"), (kavrilo.Switch.RIGHT, "right"))
                if flag in state.switches]
    heading = state.ramp_mode in MOVING_RAMP_MODES and state.position != state.target
    if state.velocity != 0 or (heading and not switches):
        return DevState.MOVING, f"moving at {state.velocity} Hz, at {state.position}, to {state.target}"
    if switches:
        return DevState.ALARM, f"{' and '.join(switches)} limit switch active at {state.position}"
    return DevState.ON, f"at rest at {state.position}"


class KavriloMotor(BoardDevice):
    """A motor (0, 1 or 2) of the board with the serial number `serial`."""

    motor = device_property(dtype=int, default_value=0, doc="the motor number: 0, 1 or 2")
    homing_direction = device_property(dtype=str, default_value="left", doc="Home searches this switch")
    homing_velocity = device_property(dtype=int, default_value=1000, doc="Home's search velocity, Hz")
    homing_back_off = device_property(dtype=int, default_value=0, doc="microsteps Home moves off the switch")
    home_position = device_property(dtype=int, default_value=0, doc="the position Home gives the switch point")

    def init_device(self) -> None:
        self._published = None
        super().init_device()

    def property_problem(self) -> str:
        if self.motor not in range(kavrilo.MOTOR_COUNT):
            return f"the motor property must be 0, 1 or 2, not {self.motor}"
        return ""

    def setup_events(self) -> None:
        self.set_change_event("Position", True, False)

    def state_of(self, poll: Poll) -> kavrilo.MotorState:
        return poll.states[self.motor]

    def evaluate(self, poll: Poll) -> tuple:
        return motor_condition(self.state_of(poll))

    def publish(self, poll: Poll) -> None:
        position = self.state_of(poll).position
        if position != self._published:
            self._published = position
            self.push_change_event("Position", position)

    def _motor(self, origin: str, action) -> object:
        return self.on_board(lambda board: action(board.motor(self.motor)), origin)

    def _polled(self, origin: str) -> kavrilo.MotorState:
        return self.state_of(self.last_poll(origin))

    # -- attributes --------------------------------------------------------------------------

    @attribute(dtype=int, access=AttrWriteType.READ_WRITE, unit="microsteps", format="%d",
               doc="the motor's position; writing it moves the motor there at VMax and AMax")
    def Position(self) -> int:
        return self._polled("KavriloMotor.Position").position

    @Position.write
    def Position(self, target: int) -> None:
        self._motor("KavriloMotor.Position", lambda m: m.move_to(target, wait=False))
        self.commanded(DevState.MOVING, f"moving to {target}")

    @attribute(dtype=int, unit="Hz", doc="the velocity now (negative toward the left switch)")
    def Velocity(self) -> int:
        return self._polled("KavriloMotor.Velocity").velocity

    @attribute(dtype=int, access=AttrWriteType.READ_WRITE, unit="Hz", min_value=0, doc="the velocity of moves")
    def VMax(self) -> int:
        return self._polled("KavriloMotor.VMax").v_max

    @VMax.write
    def VMax(self, hz: int) -> None:
        self._motor("KavriloMotor.VMax", lambda m: setattr(m, "v_max", hz))

    @attribute(dtype=int, access=AttrWriteType.READ_WRITE, unit="Hz/s", min_value=0, doc="the acceleration of moves")
    def AMax(self) -> int:
        return self._polled("KavriloMotor.AMax").a_max

    @AMax.write
    def AMax(self, hz_per_s: int) -> None:
        self._motor("KavriloMotor.AMax", lambda m: setattr(m, "a_max", hz_per_s))

    @attribute(dtype=(int,), max_dim_x=4, access=AttrWriteType.READ_WRITE,
               doc="current scaling codes 0..7 above and at or below the threshold and at standstill, "
                   "then the acceleration threshold in Hz/s")
    def CoilCurrents(self) -> List[int]:
        return list(self._motor("KavriloMotor.CoilCurrents", lambda m: m.coil_currents))

    @CoilCurrents.write
    def CoilCurrents(self, values: List[int]) -> None:
        values = [int(v) for v in values]
        if len(values) != 4:
            tango.Except.throw_exception("ValueError", "give four values: above, below, standstill, threshold",
                                         "KavriloMotor.CoilCurrents")
        self._motor("KavriloMotor.CoilCurrents", lambda m: setattr(m, "coil_currents", kavrilo.CoilCurrents(*values)))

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

    @command(doc_in="brakes the motor at AMax; ends a homing run")
    def Stop(self) -> None:
        self._motor("KavriloMotor.Stop", lambda m: m.stop())

    @command(doc_in="a homing run toward the homing_direction switch, with the homing_ properties")
    def Home(self) -> None:
        self._motor("KavriloMotor.Home", lambda m: m.home(
            direction=self.homing_direction, velocity=self.homing_velocity, back_off=self.homing_back_off,
            position=self.home_position, wait=False))
        self.commanded(DevState.MOVING, f"homing toward the {self.homing_direction} switch")

    @command(doc_in="makes the present place position 0, without moving")
    def Zero(self) -> None:
        self._motor("KavriloMotor.Zero", lambda m: m.set_position(0))
