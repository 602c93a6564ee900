"""KavriloMotor on the axes of a stage profile, against kavrilo-sim through PyTango's test context:
the unit, scale, soft limits, rates, homing and coil currents the profile gives, the refusals,
the faults of a profile that cannot be used, and the referencing marks shared with the package."""
from __future__ import annotations

from pathlib import Path
from typing import Iterator

import pytest

import kavrilo
from conftest import MOTORS, TANGO_MISSING, devices_info, wait_until
from kavrilo.stages import ProfileError
from kavrilo_tango.profile_binding import AxisBinding, BindingError, find_axis, find_profile
from simulator import Simulator

tango = pytest.importorskip("tango", reason=TANGO_MISSING)
from tango import DevState  # noqa: E402
from tango.test_context import MultiDeviceTestContext  # noqa: E402

PROFILE = """\
[[axis]]
name = "focus"
board = "SIM0001"
motor = 0
unit = "mm"
steps_per_unit = 3200
limits = [-5.0, 40.0]
velocity = 2.0
acceleration = 10.0
currents = { agtat = 6, aleat = 5, v0 = 2 }

[[axis]]
name = "turn"
board = "SIM0001"
motor = 1
unit = "deg"
steps_per_unit = 100
sign = -1
offset = 10.0
homing = { direction = "left", velocity = 40.0, back_off = 3.0 }

[[axis]]
name = "far"
board = "SIM0002"
motor = 2
unit = "um"
steps_per_unit = 2
"""
FOCUS_LINE, FAR_LINE = 1, 22


def default_profile(monkeypatch: pytest.MonkeyPatch, tmp_path: Path, text: str = PROFILE) -> Path:
    """`text` as the stage profile at the default place ($XDG_CONFIG_HOME/kavrilo/stages.toml)."""
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    path = tmp_path / "config" / "kavrilo" / "stages.toml"
    path.parent.mkdir(parents=True)
    path.write_text(text)
    return path


def wait_on(motor: "tango.DeviceProxy") -> None:
    try:
        wait_until(lambda: motor.state() == DevState.ON, what="the end of the move")
    except AssertionError as error:
        raise AssertionError(f"{error}: {motor.status()}") from None


@pytest.fixture
def long_stage(run_dir: Path) -> Iterator[Simulator]:
    """SIM0001 with its left switch near 0 (short homing runs) and its right one beyond 40 mm."""
    sim = Simulator(run_dir, args=["--switches=-1000,150000"]).start()
    try:
        yield sim
    finally:
        sim.stop()


def test_axes_of_the_profile_give_unit_scale_rates_and_currents_and_the_board_ends_at_the_step(
        long_stage, monkeypatch, tmp_path):
    path = default_profile(monkeypatch, tmp_path)
    # No serial named: the axes are those of the board the server opened.
    with MultiDeviceTestContext(devices_info(serial=""), process=True, host="127.0.0.1", timeout=15) as context:
        focus, turn, plain = (context.get_device(name) for name in MOTORS)
        assert focus.StageAxis == f"axis focus of {path}:{FOCUS_LINE}" and focus.StageAxis in focus.status()
        assert focus.state() == DevState.ON and "at rest at 0 mm" in focus.status()
        assert (focus.Step_per_unit, focus.Sign, focus.Offset) == (3200.0, 1, 0.0)
        assert (focus.Velocity, focus.Acceleration) == (2.0, 10.0)                 # sent to the board
        assert focus.VMax == pytest.approx(6400, rel=0.01) and focus.AMax == pytest.approx(32000, rel=0.01)
        assert list(focus.CoilCurrents)[:3] == [6, 5, 2]
        config = focus.get_attribute_config("Position")
        assert (float(config.min_value), float(config.max_value)) == (-5.0, 40.0)

        with pytest.raises(tango.DevFailed) as caught:          # soft limits, but no reference yet
            focus.Position = 12.35
        assert caught.value.args[0].reason == "Unreferenced" and "Home" in caught.value.args[0].desc
        with pytest.raises(tango.DevFailed) as caught:          # the profile's scale holds
            focus.Step_per_unit = 4.0
        assert caught.value.args[0].reason == "ProfileScale" and str(path) in caught.value.args[0].desc, caught.value.args[0].desc
        focus.Step_per_unit = 3200.0                             # its own value: nothing changes
        focus.Zero()
        assert focus.Referenced
        with pytest.raises(tango.DevFailed):
            focus.Position = 40.5                                # beyond the soft limit
        assert focus.state() == DevState.ON and focus.Position == 0.0
        focus.Velocity = 3.5                                     # a client's rate: taken
        focus.Position = 12.35
        turn.Position = 2.5
        plain.Position = 300
        for motor in (focus, turn, plain):
            wait_on(motor)

        # name: (Position, DialPosition, unit in Status, StageAxis names it)
        shown = {"focus": (12.35, 12.35, "mm", True), "turn": (2.5, 7.5, "deg", True),
                 "plain": (300.0, 300.0, "microsteps", False)}
        for motor, (name, (position, dial, unit, named)) in zip((focus, turn, plain), shown.items()):
            assert (motor.Position, motor.DialPosition) == (position, dial), name
            assert f"at rest at {position:g} {unit}" in motor.status(), name
            assert bool(motor.StageAxis) == named, name
        assert (turn.Sign, turn.Offset, plain.Step_per_unit) == (-1, 10.0, 1.0)

        turn.Home()                                  # the profile's homing: 40 deg/s, 3 deg off the switch
        wait_until(lambda: turn.state() != DevState.MOVING, what="the end of the homing run")
        assert turn.Referenced and turn.HomingState == kavrilo.HomingState.HOMED
        assert (turn.Position, turn.DialPosition) == (0.0, 10.0)       # where it ends is home_position

    with kavrilo.Board("SIM0001") as board:          # the board itself, and the marks the package reads
        assert [board.motor(m).position for m in range(3)] == [39520, 1000, 300]
        assert board.axis("focus").referenced and board.axis("turn").referenced


def test_the_profiles_homing_is_converted_from_user_units_and_the_rest_keeps_the_properties(monkeypatch, tmp_path):
    profile = find_profile(str(default_profile(monkeypatch, tmp_path)))
    assert profile is not None
    turn, focus = AxisBinding(profile, profile.axis("turn")), AxisBinding(profile, profile.axis("focus"))
    assert turn.homing("right", 1000, 256) == ("left", 4000, 300)    # 40 deg/s and 3 deg at 100 steps/deg
    assert focus.homing("right", 1000, 256) == ("right", 1000, 256)
    assert (focus.rates, focus.currents) == ({"v_max": 2.0, "a_max": 10.0},
                                             {"above_threshold": 6, "below_threshold": 5, "standstill": 2})
    assert (turn.rates, turn.currents, turn.soft_limits, focus.soft_limits) == ({}, {}, (), (-5.0, 40.0))


def test_a_profile_that_cannot_be_used_is_a_fault_naming_file_line_and_field(simulator, monkeypatch, tmp_path):
    path = default_profile(monkeypatch, tmp_path)
    faulty = tmp_path / "faulty.toml"
    faulty.write_text(PROFILE.replace("steps_per_unit = 100", "steps_per_unit = 0"))
    info = devices_info()
    for device, change in zip(info[1]["devices"], ({"axis": "zoom"}, {"profile": str(faulty)}, {"axis": "far"})):
        device["properties"].update(change)
    with MultiDeviceTestContext(info, process=True, host="127.0.0.1", timeout=15) as context:
        missing, broken, other = (context.get_device(name) for name in MOTORS)
        says = {missing: f"{path}: no axis 'zoom' (the axis property); it names focus (line {FOCUS_LINE})",
                broken: f"{faulty}:17: axis[1].steps_per_unit: must be above 0",
                other: f"{path}:{FAR_LINE}: axis 'far' is motor 2 of board SIM0002, not motor 2 of board SIM0001"}
        for device, text in says.items():
            assert device.state() == DevState.FAULT and text in device.status()
            with pytest.raises(tango.DevFailed):
                device.Position = 1.0


@pytest.mark.parametrize("given, named_by_environment, default_file, found", [
    ("", False, False, None),            # nothing anywhere: the device keeps its own settings
    ("", False, True, "default"),
    ("", True, False, ProfileError),      # $KAVRILO_PROFILE names a file that is not there
    ("missing.toml", False, True, ProfileError),
])
def test_which_profile_a_device_reads(monkeypatch, tmp_path, given, named_by_environment, default_file, found):
    default = default_profile(monkeypatch, tmp_path) if default_file else None
    if not default_file:
        monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "empty"))
    if named_by_environment:
        monkeypatch.setenv("KAVRILO_PROFILE", str(tmp_path / "gone.toml"))
    given = str(tmp_path / given) if given else ""
    if found is ProfileError:
        with pytest.raises(ProfileError, match="does not exist"):
            find_profile(given)
    else:
        profile = find_profile(given)
        assert (profile and profile.path) == (found and str(default))


@pytest.mark.parametrize("name, serial, motor, found", [
    ("", "SIM0001", 1, "turn"),
    ("", "", 1, None),                 # no serial: found once the board opened tells it
    ("", "SIM0003", 0, None),
    ("turn", "", 1, "turn"),
    ("turn", "SIM0001", 0, BindingError),   # another motor
    ("far", "SIM0001", 2, BindingError),    # another board
    ("zoom", "SIM0001", 0, BindingError),
])
def test_which_axis_is_the_devices(monkeypatch, tmp_path, name, serial, motor, found):
    profile = find_profile(str(default_profile(monkeypatch, tmp_path)))
    assert profile is not None
    if found is BindingError:
        with pytest.raises(BindingError):
            find_axis(profile, name, serial, motor)
    else:
        axis = find_axis(profile, name, serial, motor)
        assert (axis and axis.name) == found
