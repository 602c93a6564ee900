"""A kavrilo-sim process for tests: started in a given run-time directory, stopped or killed; and
the fixtures that give a test its private run-time directory and a board in it. Shared by the
pytest suites (python/tests, tango/tests): each one's conftest.py puts this directory on sys.path
and imports the fixtures from here."""
from __future__ import annotations

import os
import signal
import subprocess
from pathlib import Path
from typing import Iterator, List, Optional

import pytest

REPO = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("KAVRILO_BUILD_DIR", REPO / "build" / "release"))
SIM_PROGRAM = Path(os.environ.get("KAVRILO_SIM", BUILD / "kavrilo-sim"))
LIBRARY = Path(os.environ.get("KAVRILO_LIBRARY", BUILD / "libkavrilo.so"))


class Simulator:
    """A kavrilo-sim process; stop() ends it with SIGTERM (it removes its entries), kill() with
    SIGKILL, as a board that vanishes."""

    def __init__(self, run_dir: Path, serial: str = "SIM0001", args: Optional[List[str]] = None) -> None:
        self.run_dir = run_dir
        self.serial = serial
        self.args = args or []
        self.process: Optional[subprocess.Popen] = None

    def start(self) -> "Simulator":
        command = [str(SIM_PROGRAM), "--serial", self.serial, "--run-dir", str(self.run_dir), *self.args]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith(f"kavrilo-sim: board {self.serial} at"):
            self.stop()
            raise RuntimeError(f"kavrilo-sim did not start: {line!r}")
        return self

    def stop(self) -> None:
        self._end(signal.SIGTERM)

    def kill(self) -> None:
        self._end(signal.SIGKILL)
        (self.run_dir / f"{self.serial}.board").unlink(missing_ok=True)
        (self.run_dir / f"{self.serial}.info").unlink(missing_ok=True)

    def _end(self, how: int) -> None:
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.send_signal(how)
        try:
            self.process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
        self.process = None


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
