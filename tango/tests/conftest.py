"""Fixtures: kavrilo-sim in a private run-time directory, and the device server over it in PyTango's
test contexts (no Tango database), each server in a process of its own."""
from __future__ import annotations

import multiprocessing
import os
import sys
import time
from pathlib import Path
from typing import Callable, Iterator

import pytest

TANGO_DIR = Path(__file__).resolve().parents[1]
REPO = TANGO_DIR.parent
sys.path[:0] = [str(REPO / "tests" / "support" / "pytest"), str(REPO / "python"), str(TANGO_DIR)]

from simulator import LIBRARY, Simulator, run_dir, simulator  # noqa: E402,F401 (fixtures)

# Each test module starts with this; PyTango is imported only where it is installed.
TANGO_MISSING = "python3-tango (PyTango) is not installed here: the Tango device server's tests are skipped"

os.environ.setdefault("KAVRILO_LIBRARY", str(LIBRARY))

# Each server process starts afresh: a forked one would inherit the CORBA state of the test
# process's clients, which omniORB does not survive.
multiprocessing.set_start_method("spawn", force=True)

BOARD = "test/kavrilo/board"
MOTORS = [f"test/kavrilo/motor{m}" for m in range(3)]


def devices_info(serial: str = "SIM0001", poll_period: int = 50) -> list:
    from kavrilo_tango import KavriloBoard, KavriloMotor
    return [
        {"class": KavriloBoard,
         "devices": [{"name": BOARD, "properties": {"serial": serial, "poll_period": poll_period}}]},
        {"class": KavriloMotor,
         "devices": [{"name": name, "properties": {"serial": serial, "motor": m, "poll_period": poll_period,
                                                   "homing_velocity": 4000}}
                     for m, name in enumerate(MOTORS)]},
    ]


@pytest.fixture(scope="session", autouse=True)
def private_user_places(tmp_path_factory: pytest.TempPathFactory) -> Iterator[None]:
    """No stage profile and no referencing marks of the user running the tests: each test (and the
    servers it starts, which inherit the environment) sees its own, empty places."""
    places = tmp_path_factory.mktemp("user")
    wanted = {"XDG_CONFIG_HOME": str(places / "config"), "XDG_STATE_HOME": str(places / "state")}
    saved = {name: os.environ.get(name) for name in (*wanted, "KAVRILO_PROFILE")}
    os.environ.update(wanted)
    os.environ.pop("KAVRILO_PROFILE", None)
    yield
    for name, value in saved.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value


@pytest.fixture
def server(simulator: Simulator) -> Iterator[object]:
    """The board and its three motors, served from a process of their own."""
    from tango.test_context import MultiDeviceTestContext
    with MultiDeviceTestContext(devices_info(), process=True, host="127.0.0.1", timeout=15) as context:
        yield context


def wait_until(condition: Callable[[], bool], timeout: float = 10.0, what: str = "the condition") -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not come within {timeout} s")
        time.sleep(0.02)
