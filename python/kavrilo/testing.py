"""Testing a program that uses a board, without a board: a private simulated board for pytest.

In a conftest.py:

    from kavrilo.testing import simulator  # noqa: F401 (the fixture)

    def test_moves(simulator):
        with kavrilo.Board(simulator.serial) as board:
            board.motor(0).move_to(1000)

(or `pytest_plugins = ["kavrilo.testing"]`). Each test that asks for `simulator` gets a kavrilo-sim
of its own in a private run-time directory (named to the library by KAVRILO_SIM_DIR), with
reference switches at -5000 and 5000 microsteps, stopped after the test. The program is found as
KAVRILO_SIM names it, on PATH, or beside the library.
"""
from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path
from typing import Iterator, List, Optional

import pytest

from ._library import library


def simulator_program() -> str:
    """The kavrilo-sim program: KAVRILO_SIM, else the one on PATH, else the one beside the library."""
    named = os.environ.get("KAVRILO_SIM")
    if named:
        return named
    found = shutil.which("kavrilo-sim")
    if found:
        return found
    beside = Path(library().path).resolve().with_name("kavrilo-sim")
    if beside.exists():
        return str(beside)
    raise FileNotFoundError("kavrilo-sim not found: name it in KAVRILO_SIM, or put it on PATH")


class Simulator:
    """A kavrilo-sim process in `run_dir`: `start()`, `stop()` (SIGTERM: it removes its entries),
    `kill()` (SIGKILL: a board that vanishes)."""

    def __init__(self, run_dir: Path, serial: str = "SIM0001", args: Optional[List[str]] = None) -> None:
        self.run_dir = run_dir
        """The run-time directory it lives in."""
        self.serial = serial
        """Its serial number."""
        self.args = list(args or [])
        """Further kavrilo-sim arguments."""
        self.process: Optional[subprocess.Popen[str]] = None
        """The running program; None when stopped."""

    def start(self) -> "Simulator":
        """Starts it and waits until it is listed."""
        command = [simulator_program(), "--serial", self.serial, "--run-dir", str(self.run_dir), *self.args]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert self.process.stdout is not None
        line = self.process.stdout.readline()
        if not line.startswith(f"kavrilo-sim: board {self.serial} at"):
            self.stop()
            raise RuntimeError(f"kavrilo-sim did not start: {line!r}")
        return self

    def stop(self) -> None:
        """Ends it as a board that is switched off."""
        self._end(signal.SIGTERM)

    def kill(self) -> None:
        """Ends it at once, as a board pulled out."""
        self._end(signal.SIGKILL)
        for suffix in (".board", ".info"):
            (self.run_dir / f"{self.serial}{suffix}").unlink(missing_ok=True)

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
def simulator(monkeypatch: pytest.MonkeyPatch) -> Iterator[Simulator]:
    """A simulated board SIM0001 of this test's own, with reference switches at -5000 and 5000."""
    with tempfile.TemporaryDirectory(prefix="kavrilo-sim-") as directory:
        run_dir = Path(directory)
        run_dir.chmod(0o700)
        monkeypatch.setenv("KAVRILO_SIM_DIR", str(run_dir))
        sim = Simulator(run_dir, args=["--switches=-5000,5000"]).start()
        try:
            yield sim
        finally:
            sim.stop()


__all__ = ["Simulator", "simulator", "simulator_program"]
