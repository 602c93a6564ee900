"""The KavriloBoard and KavriloMotor devices against kavrilo-sim, through PyTango's test context."""
from __future__ import annotations

import threading

import pytest

from conftest import BOARD, MOTORS, TANGO_MISSING, devices_info, wait_until

tango = pytest.importorskip("tango", reason=TANGO_MISSING)
from tango import DevState  # noqa: E402
from tango.test_context import MultiDeviceTestContext  # noqa: E402


def states_seen_until_on(device: tango.DeviceProxy, timeout: float = 10.0) -> list:
    seen = [device.state()]
    def record() -> bool:
        seen.append(device.state())
        return seen[-1] == DevState.ON
    wait_until(record, timeout, "state ON")
    return seen


def test_writing_position_moves_the_motor_moving_then_on(server):
    motor = server.get_device(MOTORS[1])
    assert motor.state() == DevState.ON and motor.Position == 0
    motor.VMax, motor.AMax = 4000, 20000
    motor.Position = 2500
    seen = states_seen_until_on(motor)
    assert seen[0] == DevState.MOVING and DevState.ON not in seen[:-1]
    assert (motor.Position, motor.Velocity) == (2500, 0)
    assert motor.get_attribute_config("Position").unit == "microsteps"
    assert server.get_device(MOTORS[0]).Position == 0


def test_stop_mid_move_ends_short_of_the_target(server):
    motor = server.get_device(MOTORS[0])
    motor.VMax, motor.AMax = 1000, 4000
    motor.Position = 4000
    wait_until(lambda: motor.Position > 200, what="the motor on its way")
    motor.Stop()
    states_seen_until_on(motor)
    assert 200 < motor.Position < 4000


def test_home_runs_to_the_switch_and_ends_homed(server):
    motor = server.get_device(MOTORS[2])
    motor.Position = -3500
    states_seen_until_on(motor)
    motor.Home()
    assert motor.state() == DevState.MOVING
    wait_until(lambda: motor.state() != DevState.MOVING, what="the end of the homing run")
    assert motor.HomingState == 4                       # HOMED
    assert motor.state() == DevState.ALARM and motor.LeftLimit   # it rests on the switch
    assert motor.Position < 0                           # the switch point is 0
    motor.Zero()
    wait_until(lambda: motor.Position == 0, what="position 0 after Zero")
    assert motor.Velocity == 0                          # Zero does not move it


def test_a_limit_switch_gives_alarm_with_a_status_that_names_it(server):
    motor = server.get_device(MOTORS[0])
    motor.VMax, motor.AMax = 6000, 30000
    motor.Position = 6000                              # beyond the right switch at 5000
    wait_until(lambda: motor.state() == DevState.ALARM, what="ALARM")
    assert motor.RightLimit and not motor.LeftLimit
    assert "right limit switch" in motor.status()
    motor.Position = 0
    states_seen_until_on(motor)
    assert not motor.RightLimit


def test_a_killed_simulator_gives_fault_and_a_restarted_one_brings_the_devices_back(server, simulator):
    motor, board = server.get_device(MOTORS[0]), server.get_device(BOARD)
    simulator.kill()
    wait_until(lambda: motor.state() == DevState.FAULT and board.state() == DevState.FAULT, what="FAULT")
    assert "SIM0001" in motor.status()
    with pytest.raises(tango.DevFailed) as caught:
        motor.Position = 100
    assert caught.value.args[0].reason == "ERR_DEVICE_NOT_CONNECTED"
    simulator.start()
    wait_until(lambda: motor.state() == DevState.ON and board.state() == DevState.ON, timeout=10,
               what="the devices back ON")
    motor.Position = 100
    states_seen_until_on(motor)
    assert motor.Position == 100


def test_i2c_commands_round_trip_and_a_bus_error_names_its_code(server):
    board = server.get_device(BOARD)
    assert list(board.I2CScan()) == [0x48, 0x50]
    board.I2CWrite([0x50, 0x20, 1, 2, 3])
    assert list(board.I2CWriteRead([0x50, 3, 0x20])) == [1, 2, 3]
    assert list(board.I2CRead([0x50, 2])) == [0xFF, 0xFF]         # on from 0x23, never written
    assert list(board.I2CWriteRead([0x48, 2, 0x00])) == [0x19, 0x00]  # 25.0 degC
    with pytest.raises(tango.DevFailed) as caught:
        board.I2CWrite([0x51, 0])
    error = caught.value.args[0]
    assert error.reason == "ERR_WRI2C_FAILED" and "NOT ACK" in error.desc
    with pytest.raises(tango.DevFailed) as caught:
        board.I2CWrite([0x50, 256])
    assert caught.value.args[0].reason == "ValueError"


def test_board_attributes_and_parameters(server):
    board, motor = server.get_device(BOARD), server.get_device(MOTORS[1])
    assert board.state() == DevState.ON and board.FirmwareVersion == "V01.02" and board.SerialNumber == "SIM0001"
    assert list(board.ADC) == [0, 0, 0]
    motor.VMax = 1200
    saved = motor.VMax
    board.SaveParameters()
    motor.VMax = 300
    board.LoadParameters()
    wait_until(lambda: motor.VMax == saved, what="v_max loaded from the EEPROM")
    board.JoystickMode = 1
    assert board.JoystickMode == 1
    with pytest.raises(tango.DevFailed) as caught:
        motor.Position = 10
    assert caught.value.args[0].reason == "ERR_JOYSTICK_MODE"
    board.JoystickMode = 0
    motor.CoilCurrents = [7, 4, 2, 0]
    assert list(motor.CoilCurrents) == [7, 4, 2, 0]


def test_change_events_reach_a_subscribed_client(server):
    motor = server.get_device(MOTORS[0])
    positions, states, done = [], [], threading.Event()

    def on_position(event):
        if not event.err:
            positions.append(event.attr_value.value)
            if positions[-1] == 1500:
                done.set()

    def on_state(event):
        if not event.err:
            states.append(event.attr_value.value)

    ids = [motor.subscribe_event("Position", tango.EventType.CHANGE_EVENT, on_position),
           motor.subscribe_event("State", tango.EventType.CHANGE_EVENT, on_state)]
    try:
        motor.VMax, motor.AMax = 3000, 10000
        motor.Position = 1500
        assert done.wait(10), positions
    finally:
        for subscription in ids:
            motor.unsubscribe_event(subscription)
    assert positions[0] == 0 and len(set(positions)) > 3 and positions == sorted(positions)
    wait_until(lambda: states[-1:] == [DevState.ON], what="the ON event")
    assert DevState.MOVING in states


def test_devices_of_a_second_board_in_one_process_are_refused(simulator):
    info = devices_info()
    info[1]["devices"][2]["properties"]["serial"] = "SIM0002"
    with MultiDeviceTestContext(info, process=True, host="127.0.0.1", timeout=15) as context:
        other = context.get_device(MOTORS[2])
        assert other.state() == DevState.FAULT and "one KavriloServer instance per board" in other.status()
        assert context.get_device(MOTORS[0]).state() == DevState.ON


def test_a_bad_motor_property_is_a_fault_with_its_reason(simulator):
    info = devices_info()
    info[1]["devices"][0]["properties"]["motor"] = 3
    with MultiDeviceTestContext(info, process=True, host="127.0.0.1", timeout=15) as context:
        device = context.get_device(MOTORS[0])
        assert device.state() == DevState.FAULT and "0, 1 or 2, not 3" in device.status()
