"""Moves, homing runs, stops, waits and the motor parameters in physical units."""
from __future__ import annotations

import ctypes
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import kavrilo
from conftest import REPO


def board_position(motor: int) -> int:
    """The position as the board reports it, read straight from the library."""
    status, x = ctypes.c_uint8(), ctypes.c_int32()
    assert kavrilo.library().getxactual(motor, ctypes.byref(status), ctypes.byref(x), 1000) == 0
    return x.value


def test_move_with_wait_returns_at_the_target_the_board_reports(board):
    motor = board.motor(2)
    motor.v_max, motor.a_max = 4000, 20000
    seen = []
    assert motor.move_to(-3000, timeout=10, progress=seen.append) == -3000
    assert board_position(2) == -3000 and motor.velocity == 0
    assert seen and all(isinstance(s, kavrilo.MotorState) for s in seen)
    assert any(s.velocity < 0 for s in seen)           # it was seen moving
    assert (board_position(0), board_position(1)) == (0, 0)


def test_stop_mid_move_brakes_short_of_the_target(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 2000, 4000
    motor.move_to(4900, wait=False)
    time.sleep(0.6)
    rest = motor.stop()
    assert 0 < rest < 4900
    assert motor.wait(timeout=5) == rest == board_position(0)


def test_wait_timeout_and_cancel_leave_the_motor_going(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 500, 1000
    with pytest.raises(kavrilo.WaitTimeoutError) as caught:
        motor.move_to(4000, timeout=0.2)
    assert caught.value.name == "KAVRILO_ERR_WAIT_TIMEOUT" and isinstance(caught.value, TimeoutError)
    with pytest.raises(kavrilo.WaitCancelledError):
        motor.wait(progress=lambda state: True)
    assert motor.velocity > 0
    motor.stop()


def test_an_error_in_the_progress_callback_stops_the_motor_and_propagates(board):
    motor = board.motor(1)
    motor.v_max, motor.a_max = 1000, 2000

    def broken(state):
        raise ZeroDivisionError("in the plot")

    with pytest.raises(ZeroDivisionError):
        motor.move_to(4000, progress=broken)
    motor.wait(timeout=5)
    assert motor.position < 4000


def test_another_thread_may_use_the_board_while_one_waits(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 1000, 4000
    motor.move_to(3000, wait=False)
    stopped = []
    stopper = threading.Timer(0.3, lambda: stopped.append(motor.stop()))
    stopper.start()
    reached = motor.wait(timeout=10)
    stopper.join()
    assert reached == stopped[0] < 3000


def test_homing_drives_to_the_switch_and_gives_it_the_home_position(board):
    motor = board.motor(1)
    motor.set_position(-3000)  # the left switch (at -5000) is 2000 microsteps away
    rest = motor.home(direction="left", velocity=4000, position=100, timeout=10)
    assert motor.homing_state == kavrilo.HomingState.HOMED
    # The switch point is 100 now; the motor came to rest beyond it, on the switch.
    assert rest < 100 and rest == board_position(1)
    assert kavrilo.Switch.LEFT in motor.switches
    assert motor.move_to(100, timeout=10) == 100 and kavrilo.Switch.LEFT not in motor.switches


def test_homing_refuses_moves_until_stopped_and_a_stopped_run_is_aborted(board):
    motor = board.motor(0)
    motor.home(direction="right", velocity=200, wait=False)
    with pytest.raises(kavrilo.HomingInProgressError) as caught:
        motor.move_to(10)
    assert caught.value.name == "ERR_HOMING_IN_PROCESS"
    motor.stop()
    motor.wait(timeout=5)
    assert motor.homing_state == kavrilo.HomingState.ABORTED

    def abort_on_the_first_poll(state):
        if state.homing_state == kavrilo.HomingState.SEARCHING:
            motor.stop()

    with pytest.raises(kavrilo.HomingError, match="aborted"):
        motor.home(velocity=200, timeout=5, progress=abort_on_the_first_poll)


def test_parameters_round_trip_in_physical_units(board):
    motor = board.motor(1)
    motor.microsteps = 16
    motor.v_max, motor.a_max, motor.v_min = 3000, 8000, 20
    motor.coil_currents = kavrilo.CoilCurrents(7, 5, 2, 1000)
    motor.ramp_mode = kavrilo.RampMode.SOFT
    motor.switch_settings = kavrilo.RefConf.SOFT_STOP
    # The registers hold register units: the round trip is within one register step.
    assert abs(motor.v_max - 3000) <= 6 and abs(motor.a_max - 8000) <= 262
    assert abs(motor.v_min - 20) <= 6
    currents = motor.coil_currents
    assert currents[:3] == (7, 5, 2) and abs(currents.threshold - 1000) <= 262
    assert (motor.microsteps, motor.ramp_mode, motor.switch_settings) == (16, kavrilo.RampMode.SOFT,
                                                                          kavrilo.RefConf.SOFT_STOP)
    state = motor.state
    assert (state.v_max, state.a_max, state.ramp_mode) == (motor.v_max, motor.a_max, kavrilo.RampMode.SOFT)
    limits = motor.limits
    assert 0 < limits.max_velocity <= 32767 and 0 < limits.max_acceleration <= 65535


def test_values_beyond_the_register_are_refused_with_nothing_sent(board):
    motor = board.motor(0)
    before = motor.v_max
    limit = motor.limits.max_velocity
    with pytest.raises(kavrilo.KavriloValueError) as caught:
        motor.v_max = limit + 100
    assert isinstance(caught.value, ValueError) and caught.value.name == "KAVRILO_ERR_OUT_OF_RANGE"
    assert motor.v_max == before


@pytest.mark.parametrize("action, error", [
    (lambda b: b.motor(3), ValueError),          # the library would use motor 0
    (lambda b: b.motor(-1), ValueError),
    (lambda b: b.motor(True), TypeError),
    (lambda b: b.motor(0).move_to(1 << 23), ValueError),
    (lambda b: b.motor(0).move_to(1.5), TypeError),
    (lambda b: b.motor(0).move_to("10"), TypeError),
    (lambda b: b.motor(0).move_to(10, timeout=-1), ValueError),
    (lambda b: setattr(b.motor(0), "v_max", -1), ValueError),
    (lambda b: setattr(b.motor(0), "a_max", 70000), ValueError),
    (lambda b: setattr(b.motor(0), "microsteps", 3), ValueError),
    (lambda b: setattr(b.motor(0), "microsteps", 128), ValueError),
    (lambda b: setattr(b.motor(0), "coil_currents", (8, 0, 0, 0)), ValueError),
    (lambda b: setattr(b.motor(0), "ramp_mode", 4), ValueError),
    (lambda b: b.motor(0).home(direction="up"), ValueError),
    (lambda b: b.motor(0).home(velocity=0), ValueError),
    (lambda b: b.motor(0).set_position(None), TypeError),
])
def test_bad_arguments_raise_before_anything_is_sent(board, action, error):
    motor = board.motor(0)
    target_before = motor.target
    with pytest.raises(error):
        action(board)
    assert motor.target == target_before and motor.homing_state == kavrilo.HomingState.IDLE


def test_ctrl_c_during_a_waited_move_stops_the_motor(simulator):
    script = ("import kavrilo\n"
              "with kavrilo.Board() as board:\n"
              "    motor = board.motor(0)\n"
              "    motor.v_max, motor.a_max = 1000, 4000\n"
              "    print('moving', flush=True)\n"
              "    motor.move_to(4900)\n")
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=dict(os.environ, PYTHONPATH=str(REPO / "python")))
    assert child.stdout.readline() == "moving\n"
    time.sleep(0.5)
    child.send_signal(signal.SIGINT)
    _, errors = child.communicate(timeout=10)
    assert child.returncode != 0 and "KeyboardInterrupt" in errors
    with kavrilo.Board() as board:
        motor = board.motor(0)
        rest = motor.wait(timeout=5)
        assert 0 < rest < 4900 and motor.target == rest
