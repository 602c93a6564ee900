"""Fixtures: the library the release build made (or KAVRILO_LIBRARY), and kavrilo-sim started in a
private run-time directory for each test that wants a board."""
from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Iterator

import pytest

# The kavrilo-sim fixture the pytest suites share (tests/support/pytest).
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support" / "pytest"))

from simulator import LIBRARY, REPO, Simulator, run_dir, simulator  # noqa: E402,F401 (fixtures)

os.environ.setdefault("KAVRILO_LIBRARY", str(LIBRARY))
sys.path.insert(0, str(REPO / "python"))

import kavrilo  # noqa: E402


@pytest.fixture
def board(simulator: Simulator) -> Iterator[kavrilo.Board]:
    with kavrilo.Board() as opened:
        yield opened
