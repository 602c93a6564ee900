"""The examples run as a user runs them, against the simulated board."""
from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import REPO

EXAMPLES = REPO / "python" / "examples"


def run_example(name: str, *args: str, cwd: Path) -> str:
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=str(REPO / "python"))
    done = subprocess.run([sys.executable, str(EXAMPLES / name), *args], cwd=cwd, env=environment,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_move_with_a_live_plot_writes_its_png(simulator, tmp_path):
    out = run_example("move_plot.py", "--motor", "1", "--to", "3000", "--png", "move.png", cwd=tmp_path)
    png = tmp_path / "move.png"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 10000
    assert out.startswith("motor 1 at 3000; chart of ")


def test_homing_sequence_homes_every_motor_and_parks_it(simulator, tmp_path):
    out = run_example("homing.py", "--velocity", "8000", "--vmax", "8000", "--amax", "40000", "--park", "500", cwd=tmp_path)
    assert out.count(": homed,") == 3 and out.count(": at 500") == 3


def test_temperature_example_reads_the_sensor(simulator, tmp_path):
    assert run_example("i2c_temperature.py", "--count", "2", "--interval", "0", cwd=tmp_path) == "25.00 degC\n" * 2


def test_scan_of_all_boards_shows_each_board(simulator, tmp_path):
    out = run_example("scan_boards.py", cwd=tmp_path)
    assert "SIM0001" in out and "I2C devices: 0x48, 0x50" in out and out.count("    motor ") == 3
