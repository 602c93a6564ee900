"""Axes in the user's units: the conversions against the case table the C++ tests read too, the
profile's faults by line and field, and an Axis moving a simulated board's motor within its soft
limits."""
from __future__ import annotations

import math
import time
from pathlib import Path
from typing import List

import pytest

import kavrilo
from kavrilo import KavriloValueError
from kavrilo.testing import Simulator
from kavrilo.stages import Axis, AxisScale, ProfileError, RateKind, load_profile, parse_profile, rate_on_board

CASES = Path(__file__).resolve().parents[2] / "tests" / "cases" / "axis_units.tsv"


def case_rows() -> List[List[str]]:
    rows = [line.split("\t") for line in CASES.read_text().splitlines() if line and not line.startswith("#")]
    assert rows and all(len(row) == 9 for row in rows)
    return rows


@pytest.mark.parametrize("row", case_rows(), ids=lambda row: f"{row[0]}: {row[8]}")
def test_every_row_of_the_shared_table(row: List[str]) -> None:
    kind, steps_per_unit, offset, sign, asked, expected, register, actual, _ = row
    scale = AxisScale(float(steps_per_unit), float(offset), int(sign))
    value = float(asked)
    if kind == "position":
        steps = scale.steps_of(value)
        if expected == "refused":
            assert steps is None
            return
        assert steps == int(expected)
        assert math.isclose(scale.user_of(steps), float(actual), rel_tol=1e-12, abs_tol=1e-12)
        return
    if kind == "limit":
        steps = scale.limit_step_of(value, register == "upper")
        assert steps == int(expected)
        assert math.isclose(scale.user_of(steps), float(actual), rel_tol=1e-12, abs_tol=1e-12)
        return
    rate_kind = RateKind(kind)
    if expected == "refused":
        with pytest.raises(KavriloValueError):
            rate_on_board(rate_kind, scale, value)
        return
    rate = rate_on_board(rate_kind, scale, value)
    assert (rate.asked_hz, rate.register) == (int(expected), int(register))
    assert math.isclose(rate.actual, float(actual), rel_tol=1e-12)
    assert rate.error == rate.actual - value


FOCUS = (CASES.parent / "stage_profile.toml").read_text()


def fault_rows() -> List[List[str]]:
    """The tool's fault table: a line of FOCUS replaced, the line and field the fault is said at."""
    text = (CASES.parent / "stage_profile_faults.tsv").read_text()
    rows = [line.split("\t") for line in text.splitlines() if line and not line.startswith("#")]
    assert rows and all(len(row) == 5 for row in rows)
    return [[row[0], row[1].replace("\\n", "\n"), *row[2:]] for row in rows]


FAULTS = fault_rows()


def test_a_good_profile_gives_its_axes() -> None:
    focus = parse_profile(FOCUS).axis("focus")
    assert (focus.board, focus.motor, focus.unit) == ("SIM0001", 0, "mm")
    assert focus.scale == AxisScale(3200.0, 1.5, -1)
    assert (focus.limits.lower, focus.limits.upper) == (-5.0, 40.0) if focus.limits else False
    assert (focus.velocity, focus.acceleration) == (2.0, 10.0)
    assert focus.homing == {"direction": "left", "velocity": 0.5, "back_off": 0.2}
    assert focus.currents == {"agtat": 7, "aleat": 5, "v0": 2}
    with pytest.raises(KavriloValueError, match="no axis 'other'"):
        parse_profile(FOCUS).axis("other")


@pytest.mark.parametrize("replace, by, line, field, says", FAULTS, ids=[f[1] or "missing" for f in FAULTS])
def test_every_fault_is_named_by_line_and_field(replace: str, by: str, line: str, field: str, says: str) -> None:
    with pytest.raises(ProfileError) as raised:
        parse_profile(FOCUS.replace(replace, by, 1))
    assert len(raised.value.issues) == 1, raised.value.issues
    issue = raised.value.issues[0]
    assert (issue.line, issue.field) == (int(line), field)
    assert says in issue.message


def test_faults_across_axes_and_files(tmp_path: Path) -> None:
    with pytest.raises(ProfileError) as raised:
        parse_profile(FOCUS + "\n" + FOCUS)
    assert [i.field for i in raised.value.issues] == ["axis[1].name", "axis[1].motor"]
    assert str(raised.value).startswith("stages.toml:15: axis[1].name: 'focus' names the axis of line 1 already")
    with pytest.raises(ProfileError) as broken:
        parse_profile("[[axis]\nname = 1")
    assert broken.value.issues[0].line == 1
    with pytest.raises(ProfileError, match="names no axis"):
        parse_profile("")
    with pytest.raises(ProfileError, match="is not a file"):
        load_profile(str(tmp_path))
    (tmp_path / "stages.toml").write_text(FOCUS)
    assert load_profile(str(tmp_path / "stages.toml")).axes[0].name == "focus"


PROFILE = """[[axis]]
name = "focus"
board = "SIM0001"
motor = 0
unit = "mm"
steps_per_unit = 3200
limits = [-1.0, 40.0]
velocity = 3.0
acceleration = 20.0
"""


@pytest.fixture
def focus(simulator, tmp_path: Path, monkeypatch: pytest.MonkeyPatch):
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    profile = parse_profile(PROFILE)
    with kavrilo.Board() as board:
        yield Axis(board, profile.axis("focus"))


def test_an_axis_moves_in_its_units_within_its_soft_limits(focus: Axis) -> None:
    with pytest.raises(KavriloValueError, match="not referenced"):
        focus.move_to(1.0)
    focus.define_position(0.0)
    assert focus.referenced
    assert focus.move_to(1.2345) == pytest.approx(1.2345, abs=1 / 3200)
    assert focus.motor.position == 3950  # 1.2345 x 3200 = 3950.4
    assert focus.motor.v_max == 9602     # 3 mm/s = 9600 Hz: register 1678, which runs 9602 Hz
    assert focus.move_by(-0.2345) == pytest.approx(1.0)
    for beyond in (40.01, -1.5):
        with pytest.raises(KavriloValueError, match="soft limit"):
            focus.move_to(beyond)
    assert focus.motor.position == 3200


def test_the_board_gives_its_axes_by_name(simulator, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    (tmp_path / "stages.toml").write_text(PROFILE)
    monkeypatch.setenv("KAVRILO_PROFILE", str(tmp_path / "stages.toml"))
    with kavrilo.Board() as board:
        focus = board.axis("focus", trust_unreferenced=True)
        assert (focus.name, focus.unit) == ("focus", "mm")
        assert focus.move_to(0.5) == 0.5
        with pytest.raises(kavrilo.AxisValueError, match="no axis 'zoom'"):
            board.axis("zoom")


def test_a_linear_move_arrives_together_and_gives_the_rates_back(focus: Axis) -> None:
    board = focus.board
    focus.define_position(0.0)
    for m in range(3):
        board.motor(m).v_max, board.motor(m).a_max = 11713, 40000
    own = [(board.motor(m).v_max, board.motor(m).a_max) for m in range(3)]
    # Rates keep to the shares: 1.2 mm of focus = 3840 steps, motor 1 a third of it (the
    # simulator's switches stand at -5000 and 5000).
    vmax, amax = kavrilo.stages.line_rates([3840, -1280], [11713, 11713], [40000, 40000])
    assert vmax[1] / vmax[0] == pytest.approx(1 / 3, rel=0.02)
    assert amax[1] / amax[0] == pytest.approx(1 / 3, rel=0.02)
    reached = board.move_linear({focus: 1.2, 1: -1280}, timeout=10)
    assert reached == {focus: 1.2, 1: -1280}
    assert [(board.motor(m).v_max, board.motor(m).a_max) for m in range(3)] == own
    with pytest.raises(KavriloValueError, match="soft limit"):
        board.move_linear({focus: 41.0, 1: 0})


def test_a_focus_stage_ends_at_its_step_and_a_restarted_board_is_unreferenced(
        run_dir: Path, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    profile = parse_profile(PROFILE)
    sim = Simulator(run_dir, args=["--switches=-5000,200000"]).start()   # 12.35 mm lies within
    try:
        with kavrilo.Board() as board:
            focus = Axis(board, profile.axis("focus"))
            focus.define_position(0.0)
            assert focus.move_to(12.35, timeout=20) == pytest.approx(12.35)
            assert board.motor(0).position == 39520
        sim.stop()
        sim.start()   # the board appears anew: it counts from 0 wherever its motor stands
        with kavrilo.Board() as board:
            focus = Axis(board, profile.axis("focus"))
            assert not focus.referenced
            with pytest.raises(KavriloValueError, match="not referenced"):
                focus.move_to(1.0)
            assert board.motor(0).target == 0
    finally:
        sim.stop()


TURN = """[[axis]]
name = "turn"
board = "SIM0001"
motor = 1
unit = "deg"
steps_per_unit = 100
offset = 10.0
sign = -1
limits = [-30.0, 30.0]

[[axis]]
name = "spin"
board = "SIM0001"
motor = 2
unit = "rev"
steps_per_unit = 3200
"""


def test_a_jog_runs_to_the_soft_limit_and_stops_there(simulator, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    profile = parse_profile(TURN)
    with kavrilo.Board() as board:
        turn = Axis(board, profile.axis("turn"))
        with pytest.raises(KavriloValueError, match="not referenced"):
            turn.jog(10.0)
        turn.define_position(10.0)   # step 0
        # Left running: the board itself stops the axis at 30 degrees, step -2000 (sign -1).
        assert turn.jog(10.0) == 10.0
        assert turn.motor.wait(20) == -2000 and turn.position == 30.0
        assert turn.motor.v_max == 1001   # it keeps the jog's speed: 10 deg/s = 1000 Hz
        with pytest.raises(KavriloValueError, match="soft limit 30 deg"):
            turn.jog(5.0)
        # Followed, it gets its own v_max back at the other limit.
        turn.motor.v_max = 2000
        own = turn.motor.v_max
        assert turn.jog(-20.0, wait=True, timeout=20) == -20.0
        assert (turn.motor.position, turn.position, turn.motor.v_max) == (4000, -30.0, own)
        # Without soft limits: velocity mode until stopped.
        spin = Axis(board, profile.axis("spin"))
        assert spin.jog(-0.25) == pytest.approx(-0.25, rel=0.01)
        deadline = time.monotonic() + 5
        while spin.motor.velocity == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        assert spin.motor.velocity < 0
        spin.stop()
        assert spin.motor.velocity == 0
        with pytest.raises(KavriloValueError, match="other than 0"):
            spin.jog(0)
