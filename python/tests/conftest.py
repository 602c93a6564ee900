"""Fixtures: the library the release build made (or KAVRILO_LIBRARY), and kavrilo-sim started in a
private run-time directory for each test that wants a board."""
from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Iterator

import pytest

from simulator import LIBRARY, REPO, Simulator

os.environ.setdefault("KAVRILO_LIBRARY", str(LIBRARY))
sys.path.insert(0, str(REPO / "python"))

import kavrilo  # noqa: E402


@pytest.fixture
def run_dir(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    directory = tmp_path / "run"
    directory.mkdir(mode=0o700)
    monkeypatch.setenv("KAVRILO_SIM_DIR", str(directory))
    return directory


@pytest.fixture
def simulator(run_dir: Path) -> Iterator[Simulator]:
    """A simulated board SIM0001 with reference switches at -5000 and 5000 microsteps."""
    sim = Simulator(run_dir, args=["--switches=-5000,5000"]).start()
    try:
        yield sim
    finally:
        sim.stop()


@pytest.fixture
def board(simulator: Simulator) -> Iterator[kavrilo.Board]:
    with kavrilo.Board() as opened:
        yield opened
