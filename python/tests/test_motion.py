"""Moves, homing runs, stops, waits and the motor parameters in physical units."""
from __future__ import annotations

import ctypes
import logging
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import kavrilo
from conftest import REPO, on_board


def board_position(board: kavrilo.Board, motor: int) -> int:
    """The position as the board reports it, read straight from the library on the board's own
    connection."""
    status, x = ctypes.c_uint8(), ctypes.c_int32()
    assert on_board(board, kavrilo.library().getxactual, motor, ctypes.byref(status), ctypes.byref(x), 1000) == 0
    return x.value


def test_move_with_wait_returns_at_the_target_the_board_reports(board):
    motor = board.motor(2)
    motor.v_max, motor.a_max = 4000, 20000
    seen = []
    assert motor.move_to(-3000, timeout=10, progress=seen.append) == -3000
    assert board_position(board, 2) == -3000 and motor.velocity == 0
    assert seen and all(isinstance(s, kavrilo.MotorState) for s in seen)
    assert any(s.velocity < 0 for s in seen)           # it was seen moving
    assert (board_position(board, 0), board_position(board, 1)) == (0, 0)


def test_stop_mid_move_brakes_short_of_the_target(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 2000, 4000
    motor.move_to(4900, wait=False)
    time.sleep(0.6)
    rest = motor.stop()
    assert 0 < rest < 4900
    assert motor.wait(timeout=5) == rest == board_position(board, 0)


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


@pytest.mark.parametrize("direction, velocity, back_off, position, on_switch", [
    ("left", 1000, kavrilo.HOMING_BACK_OFF_DEFAULT, 0, kavrilo.Switch(0)),    # the defaults
    ("left", 4000, 300, 100, kavrilo.Switch(0)),
    ("right", 4000, 50, -20, kavrilo.Switch(0)),
    ("left", 4000, 0, 0, kavrilo.Switch.LEFT),    # no back-off: past the switch point, on the switch
])
def test_homing_ends_off_the_switch_at_the_position_asked_for(board, direction, velocity, back_off, position,
                                                              on_switch):
    motor = board.motor(1)
    motor.v_max, motor.a_max = 4000, 8000
    motor.set_position(-3000 if direction == "left" else 3000)   # 2000 microsteps from the switch
    rest = motor.home(direction=direction, velocity=velocity, back_off=back_off, position=position, timeout=20)
    assert motor.homing_state == kavrilo.HomingState.HOMED
    assert rest == board_position(board, 1) and motor.switches == on_switch
    if back_off:
        assert rest == position
    else:
        assert rest < position          # beyond the switch point by the braking distance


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


def test_a_move_from_velocity_mode_sets_ramp_mode_and_arrives(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 4000, 20000
    motor.ramp_mode = kavrilo.RampMode.VELOCITY
    started = time.monotonic()
    assert motor.move_to(3000, timeout=10) == 3000 == board_position(board, 0)
    assert time.monotonic() - started > 0.5 and motor.ramp_mode == kavrilo.RampMode.RAMP


def test_a_stopped_jog_is_left_in_ramp_mode_standing_where_it_stopped(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 3000, 20000
    assert motor.jog(-2000) == -2000
    time.sleep(0.3)
    assert abs(motor.velocity + 2000) <= 6 and motor.ramp_mode == kavrilo.RampMode.VELOCITY
    rest = motor.stop()
    assert motor.velocity == 0 and motor.ramp_mode == kavrilo.RampMode.RAMP
    assert rest == motor.position == motor.target < -300
    assert motor.move_to(rest + 1000, timeout=10) == rest + 1000
    assert motor.move_velocity(5000) == motor.v_max          # bounded by v_max, as the board runs it
    motor.stop()


def test_a_wait_never_reports_an_unreached_target_as_arrived(board):
    motor = board.motor(0)
    motor.ramp_mode = kavrilo.RampMode.VELOCITY
    board.call("setxtarget", 0, 5000, ctypes.byref(ctypes.c_uint8()))
    with pytest.raises(kavrilo.MoveInterruptedError) as caught:
        motor.wait(timeout=10)
    assert (caught.value.position, caught.value.target) == (0, 5000) and "VELOCITY" in str(caught.value)
    motor.ramp_mode = kavrilo.RampMode.RAMP
    motor.v_max, motor.a_max = 4000, 40000
    with pytest.raises(kavrilo.MoveInterruptedError) as held:      # the left switch is at -5000
        motor.move_to(-8000, timeout=10)
    assert -8000 < held.value.position <= -5000 and "left reference switch" in str(held.value)


def test_a_waited_move_stopped_from_another_thread_raises_where_it_stopped(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 2000, 8000
    stopper = threading.Timer(0.4, motor.stop)
    stopper.start()
    with pytest.raises(kavrilo.MoveInterruptedError) as caught:
        motor.move_to(20000, timeout=30)
    stopper.join()
    assert caught.value.target == 20000 and 0 < caught.value.position == board_position(board, 0) < 20000
    assert isinstance(caught.value, kavrilo.KavriloError) and f"at {caught.value.position}" in str(caught.value)


def test_move_by_moves_relative_and_board_move_starts_several_motors_together(board):
    for motor in board.motors:
        motor.v_max, motor.a_max = 4000, 20000
    board.motor(2).move_to(1000)
    assert board.motor(2).move_by(-1500) == -500
    starts = {}

    def watch(state):
        starts.setdefault(1, state.position)

    reached = board.move({0: 2000, 1: -2000, 2: 0}, timeout=10)
    assert reached == {0: 2000, 1: -2000, 2: 0}
    assert [board_position(board, m) for m in range(3)] == [2000, -2000, 0]
    assert board.move({0: 0, 1: 0}, wait=False) == {0: 0, 1: 0}
    time.sleep(0.05)
    assert board.motor(0).velocity < 0 and board.motor(1).velocity > 0   # both under way at once
    board.move({0: 0, 1: 0}, timeout=10)


def test_parameters_give_the_value_set_and_refuse_with_the_number_and_the_unit(board, caplog):
    motor = board.motor(0)
    with caplog.at_level(logging.INFO, logger="kavrilo"):
        assert motor.set_v_max(3000) == 2998 == motor.v_max
        assert motor.set_a_max(8000) == motor.a_max and abs(motor.a_max - 8000) <= 262
    assert "asked 3000 Hz, runs at 2998 Hz" in caplog.text
    limit = motor.limits.max_velocity
    for value in (limit + 1, 50000):
        with pytest.raises(kavrilo.KavriloValueError) as caught:
            motor.v_max = value
        assert f"v_max {value} Hz" in str(caught.value) and f"0 to {limit} Hz" in str(caught.value)
    with pytest.raises(kavrilo.KavriloValueError, match="0 to 65484 Hz/s"):
        motor.coil_currents = kavrilo.CoilCurrents(7, 5, 2, 65485)
    with pytest.raises(kavrilo.KavriloValueError, match="v_min 11714 Hz"):
        motor.v_min = 11714
    assert kavrilo.motor.adjustment_note("v_max", 3000, 2998, 6, "Hz") is None   # within one register step
    assert "runs at 2900 Hz, not at 3000 Hz" in kavrilo.motor.adjustment_note("v_max", 3000, 2900, 6, "Hz")


def test_error_sentences_speak_python(board):
    sentences = {name: kavrilo.errors.code_sentence(kavrilo.errors.CODES[name]) for name in kavrilo.errors.CODES}
    for name, sentence in sentences.items():
        assert "'kavrilo " not in sentence, (name, sentence)     # no commands of the kavrilo tool
    assert "kavrilo.boards()" in sentences["ERR_SERIAL_NUM_NOT_FOUND"]
    assert "board.i2c.scan()" in sentences["ERR_WRI2C_FAILED"]


def test_a_progress_callback_may_wait_for_another_threads_call_to_the_board(board):
    motor = board.motor(0)
    motor.v_max, motor.a_max = 4000, 20000
    seen = []

    def progress(state):
        reader = threading.Thread(target=lambda: seen.append(board.motor(1).position))
        reader.start()
        reader.join(timeout=5)
        assert not reader.is_alive(), "the other thread's call did not get through"

    assert motor.move_to(1000, timeout=20, progress=progress) == 1000
    assert seen and set(seen) == {0}


CTRL_C_CHILD = """
import sys, kavrilo
progress = (lambda state: None) if sys.argv[1] == "progress" else None
with kavrilo.Board() as board:
    motor = board.motor(0)
    motor.v_max, motor.a_max = 4000, 40000
    for run in range(int(sys.argv[2])):
        target = 4900 if run % 2 == 0 else -4900
        print("go", flush=True)
        try:
            motor.move_to(target, progress=progress)
            print("lost", motor.position, flush=True)
        except KeyboardInterrupt:
            print("stopped", motor.velocity, motor.position, motor.target, flush=True)
"""


@pytest.mark.parametrize("callback", ["progress", "none"])
def test_ctrl_c_at_any_moment_of_a_waited_move_stops_the_motor(simulator, callback):
    runs = 30
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD, callback, str(runs)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=dict(os.environ, PYTHONPATH=str(REPO / "python")))
    outcomes = []
    for run in range(runs):
        if child.stdout.readline() != "go\n":
            break
        time.sleep(0.9 * run / runs)          # from the very start of move_to to late in the move
        child.send_signal(signal.SIGINT)
        outcomes.append(child.stdout.readline().split() or ["ended"])
    _, errors = child.communicate(timeout=30)
    assert len(outcomes) == runs, errors
    lost = [run for run, line in enumerate(outcomes) if line[0] != "stopped"]
    assert lost == [], f"interrupts lost at runs {lost}: {errors}"
    for line in outcomes:
        velocity, position, target = map(int, line[1:])
        assert velocity == 0 and position == target, line     # standing, where it was stopped
    assert child.returncode == 0, errors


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
