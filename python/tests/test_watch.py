"""Board arrivals and removals through the board watch."""
from __future__ import annotations

import pytest

import kavrilo
from conftest import Simulator


def test_watch_reports_a_board_that_arrives_and_leaves(run_dir):
    with kavrilo.BoardWatch() as watch:
        assert watch.read() == []
        sim = Simulator(run_dir, serial="SIM0042").start()
        arrived = next(watch.events(timeout=5))
        assert arrived == kavrilo.BoardEvent(kavrilo.BoardEventKind.ARRIVED, kavrilo.BoardSource.SIMULATED,
                                             str(run_dir / "SIM0042.board"))
        assert [b.serial for b in kavrilo.boards()] == ["SIM0042"]
        sim.stop()
        kinds = [e.kind for e in watch.events(timeout=0.5)]
        assert kinds == [kavrilo.BoardEventKind.REMOVED]
    with pytest.raises(ValueError, match="closed"):
        watch.read()


def test_events_with_a_timeout_end_when_nothing_happens(run_dir):
    with kavrilo.BoardWatch() as watch:
        assert list(watch.events(timeout=0.1)) == []
