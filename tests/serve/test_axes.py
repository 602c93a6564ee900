"""The dashboard with a stage profile, against kavrilo-sim: the axes in their units, moves and jogs
by axis within the soft limits, and which positions are referenced."""
from __future__ import annotations

import time
from pathlib import Path

import pytest

from dashboard import running_dashboard

# focus: 3200 microsteps per mm. turret: 100 per degree, turned round, 10 degrees at step 0.
PROFILE = """
[[axis]]
name = "focus"
board = "SIM0001"
motor = 0
unit = "mm"
steps_per_unit = 3200
limits = [-1.0, 15.0]
velocity = 3.0
acceleration = 20.0
homing = { direction = "left", velocity = 1.0, back_off = 0.1 }

[[axis]]
name = "turret"
board = "SIM0001"
motor = 1
unit = "deg"
steps_per_unit = 100
offset = 10.0
sign = -1
limits = [-30.0, 30.0]
"""
# The left switch just below step 0, the right one beyond focus's upper soft limit (48000).
SWITCHES = "-5000,60000"


def post(dash, path, body):
    return dash.post(path, body, headers={"Origin": dash.origin})


def write_profile(directory: Path, text: str = PROFILE) -> Path:
    path = directory / "stages.toml"
    path.write_text(text)
    return path


@pytest.fixture
def axes(tmp_path):
    """A dashboard reading PROFILE, on a board that has just appeared (nothing referenced)."""
    yield from running_dashboard(tmp_path, ["--profile", str(write_profile(tmp_path))], SWITCHES)


def settled(dash, motor):
    """The motor's state once it stands where it was bound."""
    return dash.wait_for(lambda s: s["motors"][motor]["velocity_hz"] == 0 and not s["motors"][motor]["moving"]
                         and s["motors"][motor]["position"] == s["motors"][motor]["target"],
                         30, f"motor {motor} at rest")["motors"][motor]


def test_the_axes_are_listed_and_every_read_carries_them(axes):
    dash, _ = axes
    listed = dash.get("/api/axes").json()
    assert listed["profile"].endswith("stages.toml")
    assert [(a["name"], a["motor"], a["unit"], a["steps_per_unit"], a["sign"], a["offset"], a["limits"])
            for a in listed["axes"]] == [("focus", 0, "mm", 3200, 1, 0, [-1, 15]),
                                         ("turret", 1, "deg", 100, -1, 10, [-30, 30])]
    assert "stage profile" in dash.banner
    focus, turret, plain = dash.status()["motors"]
    assert (focus["axis"], focus["unit"], focus["value"], focus["referenced"]) == ("focus", "mm", 0, False)
    assert (turret["axis"], turret["unit"], turret["value"]) == ("turret", "deg", 10)  # the offset at step 0
    assert "axis" not in plain and plain["referenced"] is False


def test_an_unreferenced_axis_moves_within_its_limits_only_when_told_to_trust_it(axes):
    dash, _ = axes
    refused = post(dash, "/api/move", {"axis": "focus", "value": 1.0})
    assert refused.status == 400 and "not referenced" in refused.json()["error"]
    assert "unreferenced" in refused.json()["error"]
    assert dash.motor(0)["target"] == 0
    trusted = post(dash, "/api/move", {"axis": "focus", "value": 0.5, "unreferenced": True})
    assert trusted.status == 200, trusted.body
    assert settled(dash, 0)["position"] == 1600
    assert dash.motor(0)["referenced"] is False  # trusting once references nothing


def test_a_move_by_axis_in_its_units_at_the_profiles_speed(axes):
    dash, _ = axes
    zeroed = post(dash, "/api/zero", {"axis": "focus"}).json()
    assert (zeroed["axis"], zeroed["value"]) == ("focus", 0) and dash.motor(0)["referenced"] is True
    started = post(dash, "/api/move", {"axis": "focus", "value": 12.35})
    assert started.status == 200, started.body
    move = started.json()["motors"][0]
    assert (move["target"], move["target_value"], move["vmax_hz"], move["amax_hz_per_s"]) == (39520, 12.35, 9600, 64000)
    end = settled(dash, 0)
    assert (end["position"], end["value"], end["unit"]) == (39520, 12.35, "mm")
    post(dash, "/api/set-position", {"axis": "turret", "value": 20.0})
    turret = dash.motor(1)
    assert (turret["position"], turret["value"], turret["referenced"]) == (-1000, 20, True)
    post(dash, "/api/move", {"axis": "turret", "value": 5.0, "relative": True})
    assert settled(dash, 1)["position"] == -1500  # sign -1: 5 degrees up is 500 steps down


# clang-format off
BEYOND_THE_LIMITS = [
    # request,                                                  words in the error
    ({"axis": "focus", "value": 15.5},                          "beyond the soft limit 15 mm"),
    ({"axis": "focus", "value": 10.0, "relative": True},        "beyond the soft limit 15 mm"),
    ({"axis": "focus", "value": 48001, "steps": True},          "beyond the soft limit 15 mm"),
    ({"axis": "turret", "value": -30.5},                        "beyond the soft limit -30 deg"),
    ({"motors": [{"axis": "focus", "value": 1.0}, {"axis": "turret", "value": 31}]}, "beyond the soft limit 30 deg"),
    ({"axis": "stage", "value": 1.0},                           "no axis 'stage' on this board"),
    ({"motors": [{"axis": "focus", "value": 1.0}, {"motor": 2, "position": 5}]}, "every motor by its axis"),
    ({"axis": "focus", "motor": 0, "value": 1.0},               "unknown field 'motor'"),
]
# clang-format on


@pytest.mark.parametrize("request_body,words", BEYOND_THE_LIMITS)
def test_a_move_beyond_a_soft_limit_is_refused_before_anything_is_sent(axes, request_body, words):
    dash, _ = axes
    for axis in ("focus", "turret"):
        post(dash, "/api/zero", {"axis": axis})
    post(dash, "/api/move", {"axis": "focus", "value": 6.0})
    before = settled(dash, 0)
    refused = post(dash, "/api/move", request_body)
    assert refused.status == 400 and words in refused.json()["error"], refused.body
    assert "nothing was moved" in refused.json()["error"] or "beyond" not in words
    after = dash.status()["motors"]
    assert [(m["position"], m["target"]) for m in after[:2]] == [(before["position"], before["target"]), (0, 0)]


def test_a_jog_by_axis_stops_at_the_soft_limit_by_itself(axes):
    dash, _ = axes
    post(dash, "/api/zero", {"axis": "turret"})
    vmax_before = dash.motor(1)["vmax_hz"]
    # No lease and no stop: the board itself ends the jog at the limit (30 degrees: step -2000).
    jog = post(dash, "/api/jog", {"axis": "turret", "velocity": 10.0}).json()
    assert (jog["limit"], jog["limit_value"], jog["velocity_hz"]) == (-2000, 30, -1000)
    end = settled(dash, 1)
    assert (end["position"], end["value"]) == (-2000, 30)
    dash.wait_for(lambda s: s["motors"][1]["vmax_hz"] == vmax_before, 5, "v_max given back")
    again = post(dash, "/api/jog", {"axis": "turret", "velocity": 10.0})
    assert again.status == 400 and "stands at or beyond the soft limit 30 deg" in again.json()["error"]
    # A held jog the other way is braked when its lease runs out, short of the limit (-30 degrees).
    assert post(dash, "/api/jog", {"axis": "turret", "velocity": -10.0, "hold_ms": 300}).status == 200
    braked = settled(dash, 1)
    assert -2000 < braked["position"] < 4000
    dash.wait_for(lambda s: s["motors"][1]["vmax_hz"] == vmax_before, 5, "v_max given back after the brake")


def test_homing_an_axis_uses_its_profile_and_references_it(axes):
    dash, _ = axes
    assert post(dash, "/api/home", {"axis": "focus"}).status == 200
    homed = dash.wait_for(lambda s: s["motors"][0]["homing"] == "homed" and s["motors"][0]["velocity_hz"] == 0,
                          30, "the homing run")["motors"][0]
    assert (homed["position"], homed["value"], homed["referenced"]) == (320, 0.1, True)  # backed off 0.1 mm


def test_a_restarted_board_is_unreferenced_again(axes):
    dash, sim = axes
    post(dash, "/api/zero", {"axis": "focus"})
    assert dash.motor(0)["referenced"] is True
    sim.stop()
    dash.wait_for(lambda s: s.get("status") == 503, 10, "the board's removal")
    sim.start()
    back = dash.wait_for(lambda s: s.get("present") is True, 10, "the board's return")
    assert back["motors"][0]["referenced"] is False
    assert post(dash, "/api/move", {"axis": "focus", "value": 1.0}).status == 400


# clang-format off
BAD_PROFILES = [
    # profile text,                                                          words in the error
    (PROFILE.replace("steps_per_unit = 3200", "steps_per_unit = 0"),          "stages.toml:7"),
    (PROFILE.replace('name = "turret"', 'name = "focus"'),                    "stages.toml:13"),
]
# clang-format on


@pytest.mark.parametrize("text,words", BAD_PROFILES)
def test_a_profile_with_a_fault_stops_the_server_before_the_board_is_taken(tmp_path, text, words):
    import subprocess

    from dashboard import TOOL

    refused = subprocess.run([str(TOOL), "--profile", str(write_profile(tmp_path, text)), "serve",
                              "--listen", "127.0.0.1:0"], capture_output=True, text=True, timeout=30,
                             env={"KAVRILO_SIM_DIR": str(tmp_path)})
    assert refused.returncode == 2, refused.stderr
    assert words in refused.stderr and "profile check" in refused.stderr
