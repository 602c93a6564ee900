"""The KavriloBoard and KavriloMotor devices against kavrilo-sim, through PyTango's test context."""
from __future__ import annotations

import threading

import pytest

import kavrilo
from conftest import BOARD, MOTORS, TANGO_MISSING, devices_info, wait_until
from simulator import Simulator

tango = pytest.importorskip("tango", reason=TANGO_MISSING)
from tango import AttrQuality, DevState  # noqa: E402
from tango.test_context import MultiDeviceTestContext  # noqa: E402

from kavrilo_tango.link import several_boards  # noqa: E402


def states_seen_until_on(device: tango.DeviceProxy, timeout: float = 10.0) -> list:
    seen = [device.state()]
    def record() -> bool:
        seen.append(device.state())
        return seen[-1] == DevState.ON
    wait_until(record, timeout, "state ON")
    return seen


def test_a_move_in_user_units_is_moving_with_changing_quality_then_on(server):
    motor = server.get_device(MOTORS[1])
    assert motor.state() == DevState.ON and motor.Position == 0
    motor.Step_per_unit, motor.Sign, motor.Offset = 10.0, -1, 5.0       # 10 microsteps per unit, reversed
    assert (motor.Position, motor.DialPosition) == (5.0, 0.0)
    motor.Velocity, motor.Acceleration = 400.0, 2000.0                   # units/s, units/s^2
    assert (motor.Velocity, motor.Deceleration, motor.VMax) == (400.0, 2000.0, 4000)   # at once, no poll between
    assert motor.AMax == pytest.approx(20000, rel=0.01)      # the register's nearest value, in Hz/s
    motor.Position = -245.0                                              # microstep 2500
    position = motor.read_attribute("Position")
    assert motor.state() == DevState.MOVING and position.quality == AttrQuality.ATTR_CHANGING
    assert position.w_value == -245.0
    seen = states_seen_until_on(motor)
    assert DevState.ON not in seen[:-1]
    position = motor.read_attribute("Position")
    assert (position.value, position.quality) == (-245.0, AttrQuality.ATTR_VALID)
    assert (motor.DialPosition, motor.ActualVelocity) == (250.0, 0.0)
    assert "at rest at -245" in motor.status()
    assert server.get_device(MOTORS[0]).Position == 0


def test_settings_are_refused_beyond_the_librarys_limits_and_bad_scales_are_refused(server):
    motor = server.get_device(MOTORS[0])
    top = float(motor.get_attribute_config("Velocity").max_value)
    motor.Step_per_unit = 4.0
    assert float(motor.get_attribute_config("Velocity").max_value) == pytest.approx(top / 4)
    for name, value in (("Velocity", top), ("Acceleration", 1e9), ("Base_rate", -1.0), ("Sign", 0),
                        ("Step_per_unit", 0.0), ("CurrentStandstill", 8)):
        with pytest.raises(tango.DevFailed):
            motor.write_attribute(name, value)
    assert (motor.Step_per_unit, motor.Sign) == (4.0, 1)


def test_stop_brakes_with_a_status_of_where_it_stops_and_abort_stops_at_once(server):
    motor = server.get_device(MOTORS[0])
    motor.VMax, motor.AMax = 2000, 2000
    motor.Position = 20000
    wait_until(lambda: motor.Position > 1000, what="the motor on its way")
    motor.Stop()
    assert "20000" not in motor.status()                  # it no longer heads for the old target
    states_seen_until_on(motor)
    braked = motor.Position
    assert 1000 + 500 < braked < 20000                     # 2000 Hz at 2000 Hz/s brakes over 1000 steps
    motor.Position = braked + 20000
    wait_until(lambda: motor.ActualVelocity >= 2000, what="full speed")
    at_abort = motor.Position
    motor.Abort()
    assert motor.state() == DevState.ON and motor.ActualVelocity == 0
    assert motor.Position - at_abort < 300                 # a few polls' worth, no braking distance
    assert motor.read_attribute("Position").quality == AttrQuality.ATTR_VALID


def test_home_backs_off_the_switch_references_and_define_position_does_too(server):
    motor = server.get_device(MOTORS[2])
    assert not motor.Referenced and "not referenced" in motor.status()
    motor.Position = -3500
    states_seen_until_on(motor)
    motor.Home()
    assert motor.state() == DevState.MOVING
    wait_until(lambda: motor.state() != DevState.MOVING, what="the end of the homing run")
    assert motor.HomingState == 4 and motor.Referenced              # HOMED
    assert motor.state() == DevState.ON and not motor.LeftLimit      # backed off the switch
    assert 0 <= motor.Position <= kavrilo.HOMING_BACK_OFF_DEFAULT and "not referenced" not in motor.status()
    motor.Step_per_unit, motor.Offset = 100.0, 1.0
    motor.DefinePosition(3.5)
    assert (motor.Position, motor.DialPosition) == (3.5, 2.5)
    assert motor.ActualVelocity == 0


def test_a_limit_switch_gives_alarm_and_a_limit_switches_event(server):
    motor = server.get_device(MOTORS[0])
    seen = []
    subscription = motor.subscribe_event("Limit_switches", tango.EventType.CHANGE_EVENT,
                                         lambda e: e.err or seen.append(list(e.attr_value.value)))
    try:
        motor.VMax, motor.AMax = 6000, 30000
        motor.Position = 6000                              # beyond the right switch at 5000
        wait_until(lambda: motor.state() == DevState.ALARM, what="ALARM")
        assert motor.RightLimit and list(motor.Limit_switches) == [False, True, False]   # home is the left one
        assert "right limit switch" in motor.status()
        wait_until(lambda: seen[-1:] == [[False, True, False]], what="the Limit_switches event")
        motor.Position = 0
        states_seen_until_on(motor)
        wait_until(lambda: seen[-1:] == [[False, False, False]], what="the event of the switch let go")
    finally:
        motor.unsubscribe_event(subscription)
    assert seen[0] == [False, False, False]


def test_a_returning_board_gets_the_settings_back_and_its_position_unreferenced(server, simulator):
    motor, board = server.get_device(MOTORS[0]), server.get_device(BOARD)
    motor.Step_per_unit = 2.0
    motor.Velocity, motor.Acceleration, motor.Base_rate = 1500.0, 5000.0, 20.0
    motor.CurrentStandstill, motor.CurrentThreshold = 3, 1234
    motor.DefinePosition(100.0)
    assert motor.Referenced
    simulator.kill()
    wait_until(lambda: motor.state() == DevState.FAULT and board.state() == DevState.FAULT, what="FAULT")
    assert "SIM0001" in motor.status()
    with pytest.raises(tango.DevFailed) as caught:
        motor.Position = 100
    assert caught.value.args[0].reason == "ERR_DEVICE_NOT_CONNECTED"
    simulator.start()                                      # a board at its defaults
    wait_until(lambda: motor.state() == DevState.ON and board.state() == DevState.ON, what="the devices back ON")
    assert (motor.Velocity, motor.Acceleration, motor.Base_rate) == (1500.0, 5000.0, 20.0)
    assert (motor.VMax, motor.AMax) == (pytest.approx(3000, rel=0.01), pytest.approx(10000, rel=0.01))
    standstill, threshold = list(motor.CoilCurrents)[2:]
    assert (standstill, threshold) == (3, pytest.approx(1234, rel=0.1))     # the register's resolution
    assert not motor.Referenced and "not referenced" in motor.status() and motor.Position == 0
    motor.Position = 50.0
    states_seen_until_on(motor)
    assert motor.DialPosition == 50.0


def test_a_device_of_no_serial_stays_with_the_board_it_opened(run_dir):
    first = Simulator(run_dir, "SIM0001").start()
    second = Simulator(run_dir, "SIM0002").start()
    back = Simulator(run_dir, "SIM0001")
    try:
        with MultiDeviceTestContext(devices_info(serial=""), process=True, host="127.0.0.1", timeout=15) as context:
            motor, board = context.get_device(MOTORS[0]), context.get_device(BOARD)
            opened = board.SerialNumber
            (first if opened == "SIM0001" else second).kill()
            wait_until(lambda: motor.state() == DevState.FAULT, what="FAULT")
            threading.Event().wait(1.0)                    # several rounds of looking for a board
            assert motor.state() == DevState.FAULT and board.state() == DevState.FAULT
            assert opened in motor.status()
            with pytest.raises(tango.DevFailed):
                motor.Position = 100                       # never the other board's motor
            back = Simulator(run_dir, opened).start()
            wait_until(lambda: motor.state() == DevState.ON, what="the same board back")
            assert board.SerialNumber == opened
    finally:
        for sim in (first, second, back):
            sim.stop()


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
    assert list(motor.CoilCurrents) == [7, 4, 2, 0] and motor.CurrentAboveThreshold == 7


def test_position_events_follow_the_change_criteria_and_the_end_of_a_move_always_comes(server):
    motor = server.get_device(MOTORS[0])
    events, done = [], threading.Event()

    def on_position(event):
        if not event.err:
            events.append((event.attr_value.value, event.attr_value.quality))
            if events[-1] == (1500.0, AttrQuality.ATTR_VALID):
                done.set()

    subscription = motor.subscribe_event("Position", tango.EventType.CHANGE_EVENT, on_position)
    try:
        motor.VMax, motor.AMax = 3000, 10000
        motor.Position = 1500
        assert done.wait(10), events
        moving = [value for value, quality in events if quality == AttrQuality.ATTR_CHANGING]
        assert len(set(moving)) > 3 and moving == sorted(moving)
        config = motor.get_attribute_config("Position")
        config.events.ch_event.abs_change = "1000000"        # no move here changes it that much
        motor.set_attribute_config(config)
        events.clear()
        done.clear()
        motor.Position = 0
        wait_until(lambda: events[-1:] == [(0.0, AttrQuality.ATTR_VALID)], what="the final event")
    finally:
        motor.unsubscribe_event(subscription)
    # the start of the move (quality turns CHANGING) and its end (VALID), nothing between
    assert [quality for _, quality in events] == [AttrQuality.ATTR_CHANGING, AttrQuality.ATTR_VALID]


def test_one_process_serves_two_boards_each_polled_on_its_own(run_dir):
    if not several_boards():
        pytest.skip("the package or the library holds one board per process here")
    first, second = Simulator(run_dir, "SIM0001").start(), Simulator(run_dir, "SIM0002").start()
    info = devices_info()
    for m in (1, 2):                                         # motors 1 and 2 are those of the other board
        info[1]["devices"][m]["properties"].update(serial="SIM0002", motor=m - 1)
    try:
        with MultiDeviceTestContext(info, process=True, host="127.0.0.1", timeout=15) as context:
            mine, other = context.get_device(MOTORS[0]), context.get_device(MOTORS[1])
            mine.Position, other.Position = 1500, -900      # motor 0 of each board
            states_seen_until_on(mine)
            states_seen_until_on(other)
            assert (mine.Position, other.Position) == (1500.0, -900.0)
            assert context.get_device(MOTORS[2]).Position == 0
            second.kill()
            wait_until(lambda: other.state() == DevState.FAULT, what="the other board's FAULT")
            assert mine.state() == DevState.ON and "SIM0002" in other.status()
            mine.Position = 0                                  # the first board never noticed
            states_seen_until_on(mine)
    finally:
        first.stop()
        second.stop()


def test_devices_of_a_second_board_in_one_process_are_refused_where_the_library_has_one_board(simulator):
    if several_boards():
        pytest.skip("the library opens several boards in one process: a second board is served")
    info = devices_info()
    info[1]["devices"][2]["properties"]["serial"] = "SIM0002"
    with MultiDeviceTestContext(info, process=True, host="127.0.0.1", timeout=15) as context:
        other = context.get_device(MOTORS[2])
        assert other.state() == DevState.FAULT and "one KavriloServer instance per board" in other.status()
        assert context.get_device(MOTORS[0]).state() == DevState.ON


def test_soft_limits_bound_position_in_user_units(simulator):
    info = devices_info()
    info[1]["devices"][0]["properties"]["soft_limits"] = [-10.0, 25.0]
    with MultiDeviceTestContext(info, process=True, host="127.0.0.1", timeout=15) as context:
        motor = context.get_device(MOTORS[0])
        config = motor.get_attribute_config("Position")
        assert (float(config.min_value), float(config.max_value)) == (-10.0, 25.0)
        with pytest.raises(tango.DevFailed):
            motor.Position = 25.5
        motor.Step_per_unit = 1e-6           # the register holds far more in these units: the limits hold
        config = motor.get_attribute_config("Position")
        assert (float(config.min_value), float(config.max_value)) == (-10.0, 25.0)
        motor.Step_per_unit = 1e6            # and here far less: its range bounds Position
        config = motor.get_attribute_config("Position")
        assert float(config.max_value) == pytest.approx((2 ** 23 - 1) / 1e6)
        assert motor.state() == DevState.ON and motor.Position == 0


def test_a_bad_property_is_a_fault_with_its_reason(simulator):
    info = devices_info()
    info[1]["devices"][0]["properties"]["motor"] = 3
    info[1]["devices"][1]["properties"]["soft_limits"] = [5.0, -5.0]
    with MultiDeviceTestContext(info, process=True, host="127.0.0.1", timeout=15) as context:
        device = context.get_device(MOTORS[0])
        assert device.state() == DevState.FAULT and "0, 1 or 2, not 3" in device.status()
        assert "low <= high" in context.get_device(MOTORS[1]).status()
