"""Fixtures: the library the release build made (or KAVRILO_LIBRARY), and kavrilo-sim started in a
private run-time directory for each test that wants a board."""
from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Any, Iterator

import pytest

# The kavrilo-sim fixture the pytest suites share (tests/support/pytest).
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "support" / "pytest"))

from simulator import LIBRARY, REPO, Simulator, run_dir, simulator  # noqa: E402,F401 (fixtures)

os.environ.setdefault("KAVRILO_LIBRARY", str(LIBRARY))
sys.path.insert(0, str(REPO / "python"))

import kavrilo  # noqa: E402

pytest_plugins = ["pytester"]


def on_board(board: kavrilo.Board, function: Any, *args: Any) -> Any:
    """`function(*args)` of the library with `board` the calling thread's current board."""
    lib = kavrilo.library()
    previous = lib.kavrilo_use_board(board._connection.handle)
    try:
        return function(*args)
    finally:
        lib.kavrilo_use_board(previous)


@pytest.fixture
def board(simulator: Simulator) -> Iterator[kavrilo.Board]:
    with kavrilo.Board() as opened:
        yield opened


@pytest.fixture(autouse=True)
def no_board_left_open() -> Iterator[None]:
    """A test that fails with a Board open (kept alive by its traceback) does not fail the next."""
    yield
    kavrilo.close_all()
