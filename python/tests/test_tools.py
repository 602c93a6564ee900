"""What a user would otherwise write by hand: the command trace, a progress bar, a recording of a
move, and the pytest fixture with a private simulated board."""
from __future__ import annotations

import csv
import io
import logging
import os
import re

import pytest

import kavrilo
from conftest import REPO


def test_the_kavrilo_logger_traces_every_call_with_arguments_result_and_time(board, caplog):
    with caplog.at_level(logging.DEBUG, logger="kavrilo"):
        board.motor(1).position
        with pytest.raises(kavrilo.HomingInProgressError):
            board.motor(0).home(velocity=200, wait=False)
            board.motor(0).move_to(10)
    board.motor(0).stop()
    lines = [r.getMessage() for r in caplog.records if r.levelno == logging.DEBUG]
    assert any(re.fullmatch(r"SIM0001 getxactual\(1, &\d+, &0, 1000\) -> SUCCESS in \d+\.\d ms", line)
               for line in lines), lines
    assert any("kavrilo_move_to(0, 10, 1000) -> ERR_HOMING_IN_PROCESS" in line for line in lines), lines


@pytest.mark.parametrize("use_tqdm", [True, False])
def test_the_progress_bar_follows_a_move_to_its_end(board, use_tqdm):
    stream = io.StringIO()
    bar = kavrilo.ProgressBar("to 2000", stream=stream, use_tqdm=use_tqdm)
    assert bar.uses_tqdm == use_tqdm        # python3-tqdm is installed by the set-up
    motor = board.motor(0)
    motor.v_max, motor.a_max = 4000, 20000
    motor.move_to(2000, progress=bar, timeout=10)
    shown = stream.getvalue()
    assert "to 2000" in shown and "100%" in shown
    if use_tqdm:
        assert "2000/2000" in shown
    else:
        assert shown.endswith("at 2000\n") and "#" * 30 in shown


def test_a_recorded_move_gives_samples_csv_and_a_plot(board, tmp_path):
    motor = board.motor(2)
    motor.v_max, motor.a_max = 4000, 20000
    recording = kavrilo.Recording()
    motor.move_to(-3000, progress=kavrilo.progress.both(recording, lambda state: None), timeout=10)
    samples = recording.samples
    assert len(samples) > 5 and samples[-1].position == -3000 and samples[0].seconds == 0
    assert all(later.seconds >= earlier.seconds for earlier, later in zip(samples, samples[1:]))
    assert min(s.velocity for s in samples) < -1000
    recording.to_csv(tmp_path / "move.csv")
    with open(tmp_path / "move.csv") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["seconds", "position", "velocity", "target"] and len(rows) == len(samples) + 1
    assert rows[-1][1:] == ["-3000", "0", "-3000"]
    os.environ.setdefault("MPLBACKEND", "Agg")
    recording.plot(tmp_path / "move.png", title="motor 2 to -3000")
    assert (tmp_path / "move.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_pytest_fixture_gives_a_users_test_a_private_simulated_board(pytester, monkeypatch):
    monkeypatch.setenv("KAVRILO_SIM", str(REPO / "build" / "release" / "kavrilo-sim"))
    monkeypatch.delenv("KAVRILO_SIM_DIR", raising=False)
    monkeypatch.setenv("PYTHONPATH", str(REPO / "python"))
    pytester.makeconftest("from kavrilo.testing import simulator  # noqa: F401\n")
    pytester.makepyfile("""
        import os
        import kavrilo

        def test_moves(simulator):
            assert os.environ["KAVRILO_SIM_DIR"] == str(simulator.run_dir)
            assert [b.serial for b in kavrilo.boards()] == ["SIM0001"]
            with kavrilo.Board() as board:
                assert board.motor(0).move_to(1000, timeout=10) == 1000

        def test_each_test_has_its_own(simulator):
            with kavrilo.Board() as board:
                assert board.motor(0).position == 0
        """)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=2)
