"""Listing, opening and closing boards, the errors of each, and the board-wide commands."""
from __future__ import annotations

import os
import signal
import subprocess
import sys

import pytest

import kavrilo
from conftest import REPO, Simulator, on_board


def test_boards_lists_each_simulator_with_its_strings(simulator: Simulator, run_dir):
    second = Simulator(run_dir, serial="SIM0002", args=["--product", "Second board", "--release", "0x0210"]).start()
    try:
        listed = sorted(kavrilo.boards(), key=lambda b: b.serial)
    finally:
        second.stop()
    assert [(b.serial, b.product, b.version) for b in listed] == [
        ("SIM0001", "Kavrilo simulated stepper controller", "V01.02"),
        ("SIM0002", "Second board", "V02.10")]
    assert sorted(b.index for b in listed) == [0, 1]
    assert [(b.source, b.path) for b in listed] == [
        (kavrilo.BoardSource.SIMULATED, str(run_dir / f"{serial}.board")) for serial in ("SIM0001", "SIM0002")]
    assert kavrilo.boards()[0].serial == "SIM0001"


def test_no_board_lists_nothing_and_opening_raises_board_not_found(run_dir):
    assert kavrilo.boards() == []
    with pytest.raises(kavrilo.BoardNotFoundError) as caught:
        kavrilo.Board()
    assert caught.value.name == "ERR_NO_DEVICES_ATTACHED"


@pytest.mark.parametrize("arguments, code_name", [
    ({"serial": "NOSUCH"}, "ERR_SERIAL_NUM_NOT_FOUND"),
    ({"index": 5}, "ERR_DEVICE_INDEX_OUT_OF_RANGE"),
])
def test_opening_an_absent_board_raises_board_not_found_with_code_and_sentence(simulator, arguments, code_name):
    with pytest.raises(kavrilo.BoardNotFoundError) as caught:
        kavrilo.Board(**arguments)
    error = caught.value
    assert (error.name, error.code) == (code_name, kavrilo.errors.CODES[code_name])
    assert error.sentence and error.sentence != code_name  # the helper's sentence, not the bare name
    assert code_name in str(error) and error.sentence in str(error)


def test_a_board_another_process_holds_raises_board_busy_naming_the_holder(simulator):
    holder = subprocess.Popen([sys.executable, "-c", "import kavrilo, sys; b = kavrilo.Board(); print('open', flush=True); "
                               "sys.stdin.read()"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=dict(os.environ, PYTHONPATH=str(REPO / "python")))
    try:
        assert holder.stdout.readline() == "open\n"
        for arguments in ({}, {"serial": "SIM0001"}):
            with pytest.raises(kavrilo.BoardBusyError) as caught:
                kavrilo.Board(**arguments)
            assert caught.value.holder == holder.pid and f"process {holder.pid}" in str(caught.value)
            assert "simulated board" in str(caught.value) and "hidraw" not in str(caught.value)
            assert caught.value.name == "ERR_CREATE_WR_HANDLE"
    finally:
        holder.communicate("")
    with kavrilo.Board() as board:
        assert board.serial == "SIM0001"


def test_board_by_serial_and_index_is_a_context_manager_that_closes(simulator):
    with kavrilo.Board("SIM0001") as board:
        assert (board.serial, board.closed) == ("SIM0001", False)
        assert on_board(board, kavrilo.library().currentdeviceindex) == board.info.index
    assert board.closed and kavrilo.library().currentdeviceindex() == -1
    with kavrilo.Board(index=0, timeout=0.5) as board:
        assert board.timeout == 0.5
    board.close()  # a second close does nothing


def test_the_same_board_opened_twice_is_refused_with_a_kavrilo_error_and_the_first_keeps_working(board):
    # A notebook cell that opens the board, run again while the first Board is still open.
    with pytest.raises(kavrilo.BoardBusyError) as caught:
        kavrilo.Board()
    assert isinstance(caught.value, kavrilo.KavriloError) and caught.value.holder == os.getpid()
    assert "SIM0001" in str(caught.value) and "close_all()" in str(caught.value)
    assert board.motor(0).position == 0
    kavrilo.close_all()
    assert board.closed
    with kavrilo.Board() as again:
        assert again.motor(0).position == 0


def test_board_without_a_name_refuses_when_several_are_attached_and_lists_them(simulator, run_dir):
    second = Simulator(run_dir, serial="SIM0002").start()
    try:
        with pytest.raises(kavrilo.SeveralBoardsError) as caught:
            kavrilo.Board()
        assert isinstance(caught.value, kavrilo.KavriloError) and isinstance(caught.value, LookupError)
        assert sorted(b.serial for b in caught.value.boards) == ["SIM0001", "SIM0002"]
        assert "SIM0001 (index" in str(caught.value) and "SIM0002 (index" in str(caught.value)
        with kavrilo.Board("SIM0002") as named:
            assert named.serial == "SIM0002"
    finally:
        second.stop()


def test_a_serial_with_an_embedded_null_is_refused_as_os_refuses_a_path(simulator, run_dir):
    with pytest.raises(ValueError, match="embedded null"):
        os.open("SIM\0001", os.O_RDONLY)
    with pytest.raises(ValueError, match="embedded null"):
        kavrilo.Board("SIM0001\0other")     # the library would read "SIM0001" and open it
    assert kavrilo.library().currentdeviceindex() == -1


def test_reconnect_opens_the_board_again_once_it_is_back(simulator):
    with kavrilo.Board(timeout=0.5) as board:
        motor = board.motor(1)
        motor.move_to(300, timeout=10)
        simulator.kill()
        with pytest.raises(kavrilo.NotConnectedError) as caught:
            motor.position
        assert "board.reconnect()" in str(caught.value)
        with pytest.raises(kavrilo.NotConnectedError, match="did not come back within 0.3 s"):
            board.reconnect(timeout=0.3)
        simulator.start()
        board.reconnect(timeout=5)
        assert not board.closed and motor.position == 0    # a fresh board
        motor.move_to(200, timeout=10)
        assert motor.position == 200


def test_a_closed_board_raises_not_connected(simulator):
    board = kavrilo.Board()
    board.close()
    with pytest.raises(kavrilo.NotConnectedError) as caught:
        board.motor(0).position
    assert caught.value.name == "ERR_DEVICE_CLOSED"


def test_a_board_gone_mid_script_raises_not_connected_and_with_still_closes(simulator):
    with kavrilo.Board(timeout=0.5) as board:
        board.motor(0).move_to(100)
        simulator.kill()
        with pytest.raises(kavrilo.NotConnectedError) as caught:
            board.motor(0).move_to(200)
        assert caught.value.name == "ERR_DEVICE_NOT_CONNECTED"
        assert "motor 0" in str(caught.value)
    assert board.closed
    assert kavrilo.library().currentdeviceindex() == -1


@pytest.mark.parametrize("arguments, error", [
    ({"serial": 1}, TypeError),
    ({"serial": "SIM0001", "index": 0}, TypeError),
    ({"index": -1}, ValueError),
    ({"index": "0"}, TypeError),
    ({"timeout": -1}, ValueError),
    ({"timeout": "1"}, TypeError),
])
def test_bad_open_arguments_raise_before_anything_is_opened(simulator, arguments, error):
    with pytest.raises(error):
        kavrilo.Board(**arguments)
    assert kavrilo.library().currentdeviceindex() == -1


def test_parameters_saved_to_the_eeprom_survive_a_restart_of_the_board(simulator):
    with kavrilo.Board() as board:
        motor = board.motor(1)
        motor.v_max, motor.a_max = 1500, 3000
        saved = (motor.v_max, motor.a_max)
        board.save_parameters()
        motor.v_max = 100
        board.load_parameters()
        assert motor.v_max == saved[0]
    simulator.stop()
    simulator.start()
    with kavrilo.Board() as board:
        motor = board.motor(1)
        assert (motor.v_max, motor.a_max) == saved
        board.default_parameters()
        assert motor.v_max != saved[0]


def test_adc_joystick_tolerances_and_mode(board):
    assert board.adc() == (0, 0, 0)
    board.joystick_tolerances = (10, 20, 30)
    assert board.joystick_tolerances == (10, 20, 30)
    assert board.set_joystick(kavrilo.JoystickMode.TWO_AXES) == kavrilo.JoystickMode.TWO_AXES
    with pytest.raises(kavrilo.JoystickModeError) as caught:
        board.motor(0).move_to(100)
    assert caught.value.name == "ERR_JOYSTICK_MODE"
    assert board.set_joystick(kavrilo.JoystickMode.OFF) == kavrilo.JoystickMode.OFF
    board.motor(0).move_to(100, wait=False)
    with pytest.raises(ValueError):
        board.joystick_tolerances = (1, 2)
    with pytest.raises(ValueError):
        board.set_joystick(3)


def test_a_board_that_does_not_answer_in_time_raises_a_timeout(simulator):
    with kavrilo.Board(timeout=0.2) as board:
        simulator.process.send_signal(signal.SIGSTOP)  # the board stops answering
        try:
            with pytest.raises(kavrilo.KavriloTimeoutError) as caught:
                board.motor(0).position
        finally:
            simulator.process.send_signal(signal.SIGCONT)
        assert isinstance(caught.value, TimeoutError)
        assert caught.value.name == "ERR_USB_READ_TIMEOUT"
