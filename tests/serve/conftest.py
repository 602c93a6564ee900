"""Fixtures: kavrilo-sim and `kavrilo serve` on a kernel-chosen port of 127.0.0.1, in a private
run-time directory; one pair for a module's tests, or one for a test that ends them itself."""
from __future__ import annotations

from pathlib import Path
from typing import Iterator, Tuple

import pytest

from dashboard import TOOL, SIM, Dashboard, Simulator, running_dashboard


def pytest_configure(config: pytest.Config) -> None:
    missing = [str(p) for p in (TOOL, SIM) if not p.exists()]
    if missing:
        raise pytest.UsageError("the dashboard's tests need the built programs: " + ", ".join(missing))


@pytest.fixture(scope="module")
def served(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Tuple[Dashboard, Simulator]]:
    yield from running_dashboard(tmp_path_factory.mktemp("serve"))


@pytest.fixture
def dash(served: Tuple[Dashboard, Simulator]) -> Iterator[Dashboard]:
    dashboard = served[0]
    yield dashboard
    # Every test starts with the motors at rest at 0, in ramp mode, between the switches.
    dashboard.post("/api/stop", headers={"Origin": dashboard.origin})
    dashboard.wait_at_rest()
    dashboard.post("/api/move", {"motors": [{"motor": m, "position": 0} for m in range(3)]},
                   headers={"Origin": dashboard.origin})
    dashboard.wait_for(lambda s: all(m["position"] == 0 and not m["moving"] for m in s["motors"]), 20,
                       "the motors' return to 0")


@pytest.fixture
def own_dashboard(tmp_path: Path) -> Iterator[Tuple[Dashboard, Simulator]]:
    yield from running_dashboard(tmp_path)
