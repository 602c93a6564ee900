"""Several boards in one process: each Board is a connection of its own, used from its own thread,
and each command lands on its own board (values tagged per board, so a crossed reply shows)."""
from __future__ import annotations

import contextlib
import threading

import pytest

import kavrilo
from conftest import Simulator


@pytest.fixture
def three_boards(simulator, run_dir):
    others = [Simulator(run_dir, serial=f"SIM000{n}", args=["--switches=-5000,5000"]).start() for n in (2, 3)]
    try:
        yield [simulator, *others]
    finally:
        for sim in others:
            sim.stop()


def test_three_boards_open_at_once_each_thread_on_its_own_board(three_boards):
    stack = contextlib.ExitStack()
    boards = [stack.enter_context(kavrilo.Board(sim.serial)) for sim in three_boards]
    errors = []

    def drive(number: int, board: kavrilo.Board) -> None:
        try:
            motor = board.motor(number % 3)
            for step in range(40):
                tag = number * 100000 + step
                motor.set_position(tag)
                assert motor.position == tag, (board.serial, step)
            motor.set_position(0)
            motor.v_max, motor.a_max = 1000 * (number + 2), 20000
            assert motor.move_to(500 * (number + 1), timeout=10) == 500 * (number + 1)
        except BaseException as error:  # reported by the test's thread
            errors.append(error)

    try:
        assert [b.serial for b in boards] == ["SIM0001", "SIM0002", "SIM0003"]
        threads = [threading.Thread(target=drive, args=(n, b)) for n, b in enumerate(boards)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
        assert errors == []
        for n, board in enumerate(boards):
            assert board.motor(n % 3).position == 500 * (n + 1)
            assert board.motor(n % 3).v_max == pytest.approx(1000 * (n + 2), abs=6)
            others = [board.motor(m).position for m in range(3) if m != n % 3]
            assert others == [0, 0], board.serial         # nothing of another board's moves
    finally:
        stack.close()


def test_a_board_that_goes_away_leaves_the_others_working(three_boards):
    with kavrilo.Board("SIM0001") as first, kavrilo.Board("SIM0002") as second, \
            kavrilo.Board("SIM0003", timeout=0.5) as third:
        three_boards[2].kill()
        with pytest.raises(kavrilo.NotConnectedError):
            third.motor(0).position
        assert first.motor(0).move_to(100, timeout=10) == 100
        assert second.motor(1).move_to(-100, timeout=10) == -100
        second.close()
        with kavrilo.Board("SIM0002") as again:         # closed and opened again beside the others
            assert again.motor(1).position == -100
        assert first.motor(0).position == 100
