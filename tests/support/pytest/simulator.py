"""A kavrilo-sim process for tests (the package's own kavrilo.testing.Simulator: started in a
given run-time directory, stopped or killed), and the fixtures that give a test its private
run-time directory and a board in it. Shared by the pytest suites (python/tests, tango/tests,
tests/serve): each one puts this directory on sys.path and imports the fixtures from here."""
from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Iterator

import pytest

REPO = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("KAVRILO_BUILD_DIR", REPO / "build" / "release"))
LIBRARY = Path(os.environ.get("KAVRILO_LIBRARY", BUILD / "libkavrilo.so"))
# The build's kavrilo-sim, run through the package's own Simulator (kavrilo.testing), which finds
# the program KAVRILO_SIM names.
os.environ.setdefault("KAVRILO_SIM", str(BUILD / "kavrilo-sim"))
sys.path.insert(0, str(REPO / "python"))

from kavrilo.testing import Simulator  # noqa: E402


@pytest.fixture
def run_dir(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """A private run-time directory, named to the library by KAVRILO_SIM_DIR."""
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
