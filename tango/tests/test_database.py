"""KavriloServer in a real Tango control system: MariaDB, DataBaseds on port 10000, two server
instances registered through tango.Database and run as real processes, driven by clients in other
processes through the database, Taurus among them."""
from __future__ import annotations

import json
import signal
import subprocess
import sys
from pathlib import Path
from typing import Iterator

import pytest

from conftest import TANGO_MISSING
from control_system import TANGO_PORT, ControlSystem, install_launcher, missing, port_taken
from simulator import Simulator

tango = pytest.importorskip("tango", reason=TANGO_MISSING)

INSTANCES = {"lab1": "SIM0001", "lab2": "SIM0002"}


def device(instance: str, which: str) -> str:
    return f"lab/kavrilo/{instance}-{which}"


def add_device(db: "tango.Database", instance: str, klass: str, name: str, **properties: object) -> None:
    info = tango.DbDevInfo()
    info.server, info._class, info.name = f"KavriloServer/{instance}", klass, name
    db.add_device(info)
    db.put_device_property(name, {k: [str(v)] for k, v in properties.items()})


def register(db: "tango.Database", instance: str, serial: str) -> None:
    add_device(db, instance, "KavriloBoard", device(instance, "board"), serial=serial)
    for m in range(2):
        add_device(db, instance, "KavriloMotor", device(instance, f"motor{m}"), serial=serial, motor=m, unit="mm")


@pytest.fixture(scope="module")
def control(tmp_path_factory: pytest.TempPathFactory) -> Iterator[ControlSystem]:
    lacking = missing()
    if lacking:
        pytest.skip(f"mariadb-server and tango-db are not installed here (no {', '.join(lacking)}): "
                    f"the real-database tests are skipped")
    if port_taken(TANGO_PORT):
        pytest.fail(f"port {TANGO_PORT} on 127.0.0.1 is taken: the real-database tests start DataBaseds there")
    system = ControlSystem()
    run_dir = tmp_path_factory.mktemp("kavrilo-run")
    run_dir.chmod(0o700)
    simulators = [Simulator(run_dir, serial, ["--switches=-5000,5000"]) for serial in INSTANCES.values()]
    try:
        system.start()
        db = tango.Database("127.0.0.1", TANGO_PORT)
        for instance, serial in INSTANCES.items():
            register(db, instance, serial)
        for sim in simulators:
            sim.start()
        system.env_with_sims = {**system.env, "KAVRILO_SIM_DIR": str(run_dir)}  # type: ignore[attr-defined]
        system.simulators = simulators  # type: ignore[attr-defined]
        # lab1 runs from the source tree, lab2 by the launcher of an installed venv, as Starter runs it.
        system.launcher = install_launcher(system.directory)  # type: ignore[attr-defined]
        system.servers = {  # type: ignore[attr-defined]
            "lab1": system.start_kavrilo_server("lab1", system.env_with_sims),
            "lab2": system.start_kavrilo_server("lab2", system.env_with_sims, system.launcher)}
        yield system
    finally:
        system.stop()
        for sim in simulators:
            sim.stop()


def run_client(control: ControlSystem, script: str, *args: str, timeout: float = 90) -> dict:
    """Runs `script` in a Python process of its own, a client through the database; returns the
    JSON object it prints last."""
    done = subprocess.run([sys.executable, "-c", script, *args], env=control.env, capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


MOVES_WITH_EVENTS = """
import json, sys, threading, time, tango
moves = {sys.argv[1]: 120.0, sys.argv[2]: -80.0}
seen = {name: [] for name in moves}
ended = {name: threading.Event() for name in moves}
proxies, ids = {}, []
for name, target in moves.items():
    proxy = proxies[name] = tango.DeviceProxy(name)
    def on_event(event, name=name, target=target):
        if not event.err:
            seen[name].append(event.attr_value.value)
            if event.attr_value.value == target and event.attr_value.quality == tango.AttrQuality.ATTR_VALID:
                ended[name].set()
    ids.append((proxy, proxy.subscribe_event("Position", tango.EventType.CHANGE_EVENT, on_event)))
for name, target in moves.items():
    proxies[name].Velocity, proxies[name].Acceleration = 3000.0, 20000.0
    proxies[name].Position = target
arrived = all(ended[name].wait(20) for name in moves)
time.sleep(0.1)
result = {name: {"arrived": arrived, "events": len(seen[name]), "first": seen[name][0], "last": seen[name][-1],
                 "state": str(proxies[name].state()), "serial": tango.DeviceProxy(name.rsplit("-", 1)[0]
                 + "-board").SerialNumber} for name in moves}
for proxy, i in ids:
    proxy.unsubscribe_event(i)
print(json.dumps(result))
"""


def test_clients_in_another_process_drive_both_servers_through_the_database_with_events(control):
    one, two = device("lab1", "motor0"), device("lab2", "motor0")
    result = run_client(control, MOVES_WITH_EVENTS, one, two)
    assert result[one]["arrived"] and result[two]["arrived"]
    assert (result[one]["first"], result[one]["last"], result[two]["last"]) == (0.0, 120.0, -80.0)
    assert result[one]["events"] > 3 and result[two]["events"] > 3
    assert {result[one]["state"], result[two]["state"]} == {"ON"}
    assert (result[one]["serial"], result[two]["serial"]) == ("SIM0001", "SIM0002")


def test_memorized_settings_come_back_from_the_database_after_a_killed_server_restarts(control):
    motor = tango.DeviceProxy(f"tango://{control.tango_host}/{device('lab1', 'motor1')}")
    motor.Step_per_unit, motor.Sign, motor.Offset = 4.0, -1, 2.5
    motor.Velocity, motor.Acceleration, motor.Base_rate = 500.0, 2500.0, 5.0
    motor.CurrentStandstill = 2
    motor.DefinePosition(-7.5)                                  # microstep 40
    server = control.servers["lab1"]                            # type: ignore[attr-defined]
    server.send_signal(signal.SIGKILL)
    server.wait(10)
    control.servers["lab1"] = control.start_kavrilo_server("lab1", control.env_with_sims)  # type: ignore
    motor = tango.DeviceProxy(f"tango://{control.tango_host}/{device('lab1', 'motor1')}")
    assert (motor.Step_per_unit, motor.Sign, motor.Offset) == (4.0, -1, 2.5)
    assert (motor.Velocity, motor.Acceleration, motor.Base_rate) == (500.0, 2500.0, 5.0)
    assert motor.VMax == pytest.approx(2000, rel=0.01) and motor.CurrentStandstill == 2
    assert motor.DialPosition == 10.0 and motor.Position == -7.5     # the board kept its count,
    assert motor.Referenced and "not referenced" not in motor.status()  # and the mark holds for it


# name: (data type, unit, format, min_value, max_value, memorized)
ATTRIBUTES = {
    "Position": (tango.CmdArgType.DevDouble, "mm", "%10.4f", "*", "*", False),
    "DialPosition": (tango.CmdArgType.DevDouble, "mm", "%10.4f", "Not specified", "Not specified", False),
    "Offset": (tango.CmdArgType.DevDouble, "mm", "%10.4f", "Not specified", "Not specified", True),
    "Sign": (tango.CmdArgType.DevShort, "", "%d", "-1", "1", True),
    "Step_per_unit": (tango.CmdArgType.DevDouble, "", "%.6g", "Not specified", "Not specified", True),
    "Velocity": (tango.CmdArgType.DevDouble, "mm/s", "%.6g", "0", "*", True),
    "Base_rate": (tango.CmdArgType.DevDouble, "mm/s", "%.6g", "0", "*", True),
    "Acceleration": (tango.CmdArgType.DevDouble, "mm/s^2", "%.6g", "0", "*", True),
    "Deceleration": (tango.CmdArgType.DevDouble, "mm/s^2", "%.6g", "0", "*", False),
    "ActualVelocity": (tango.CmdArgType.DevDouble, "mm/s", "%.6g", "Not specified", "Not specified", False),
    "VMax": (tango.CmdArgType.DevLong64, "Hz", "%d", "0", "*", False),
    "AMax": (tango.CmdArgType.DevLong64, "Hz/s", "%d", "0", "*", False),
    "CurrentAboveThreshold": (tango.CmdArgType.DevLong64, "", "%d", "0", "7", True),
    "CurrentStandstill": (tango.CmdArgType.DevLong64, "", "%d", "0", "7", True),
    "CurrentThreshold": (tango.CmdArgType.DevLong64, "Hz/s", "%d", "0", "*", True),
    "Limit_switches": (tango.CmdArgType.DevBoolean, "", "Not specified", "Not specified", "Not specified", False),
    "Referenced": (tango.CmdArgType.DevBoolean, "", "Not specified", "Not specified", "Not specified", False),
    "StageAxis": (tango.CmdArgType.DevString, "", "%s", "Not specified", "Not specified", False),
}


def test_every_attribute_has_its_type_unit_format_range_and_memorization(control):
    motor = tango.DeviceProxy(f"tango://{control.tango_host}/{device('lab2', 'motor1')}")
    for name, (data_type, unit, form, low, high, memorized) in ATTRIBUTES.items():
        config = motor.get_attribute_config_ex(name)[0]
        got = (config.data_type, config.unit, config.format)
        assert got == (data_type, unit, form), name
        if low != "*":
            assert config.min_value == low, name
        if high != "*":
            assert config.max_value == high, name
        # MEMORIZED_WRITE_INIT: kept in the database and written back at start
        assert str(config.memorized).rsplit(".", 1)[-1] == ("MEMORIZED_WRITE_INIT" if memorized else "NONE"), name
    # The ranges the library's limits and the position register give, in the user's units.
    position = motor.get_attribute_config("Position")
    assert (float(position.min_value), float(position.max_value)) == (-(2 ** 23), 2 ** 23 - 1)
    top = {name: float(motor.get_attribute_config(name).max_value) for name in ("Velocity", "VMax", "AMax",
                                                                                "Acceleration", "CurrentThreshold")}
    assert top["Velocity"] == top["VMax"] > 0 and top["Acceleration"] == top["AMax"] == top["CurrentThreshold"] > 0
    assert motor.get_attribute_config("Limit_switches").data_format == tango.AttrDataFormat.SPECTRUM


TAURUS_CLIENT = """
import json, sys, threading, time
import taurus
from taurus.core import TaurusEventType
name = sys.argv[1]
position = taurus.Attribute(name + "/Position")
values, arrived = [], threading.Event()
class Listener:
    def eventReceived(self, source, kind, value):
        if kind in (TaurusEventType.Change, TaurusEventType.Periodic) and value is not None:
            values.append(float(value.rvalue.magnitude))
            if values[-1] == 25.0 and value.quality == taurus.core.AttrQuality.ATTR_VALID:
                arrived.set()
listener = Listener()
position.addListener(listener)
start = float(position.read().rvalue.magnitude)
position.write(25.0)
ok = arrived.wait(20)
read_back = float(position.read(cache=False).rvalue.magnitude)
position.removeListener(listener)
print(json.dumps({"start": start, "arrived": ok, "events": len(values), "read": read_back,
                  "unit": str(position.rvalue.units)}))
"""


def test_a_taurus_model_reads_writes_and_follows_the_position(control):
    pytest.importorskip("taurus", reason="python3-taurus is not installed here: the Taurus client test is skipped")
    name = f"tango://{control.tango_host}/{device('lab2', 'motor1')}"
    result = run_client(control, TAURUS_CLIENT, name)
    assert result["arrived"] and result["read"] == 25.0
    assert result["events"] > 2
    assert result["unit"] in ("millimeter", "mm")


STAGE_PROFILE = """\
[[axis]]
name = "focus"
board = "SIM0004"
motor = 0
unit = "mm"
steps_per_unit = 3200
limits = [-5.0, 40.0]
velocity = 2.0
"""


def test_a_device_on_a_profile_axis_shows_its_unit_and_its_scale_wins_over_memorized_values(control, tmp_path):
    profile = tmp_path / "stages.toml"
    profile.write_text(STAGE_PROFILE)
    sim = Simulator(Path(control.env_with_sims["KAVRILO_SIM_DIR"]), "SIM0004").start()  # type: ignore[attr-defined]
    db = tango.Database("127.0.0.1", TANGO_PORT)
    name = device("lab4", "motor0")
    add_device(db, "lab4", "KavriloMotor", name, serial="SIM0004", motor=0, profile=profile)
    # Values a client memorized before the device was on the axis: the axis's scale and velocity
    # win at start; Base_rate, which the profile does not give, is written back.
    db.put_device_attribute_property(name, {"Step_per_unit": {"__value": ["4"]}, "Velocity": {"__value": ["1500"]},
                                            "Base_rate": {"__value": ["0.5"]}})
    server = control.start_kavrilo_server("lab4", control.env_with_sims)  # type: ignore[attr-defined]
    try:
        motor = tango.DeviceProxy(f"tango://{control.tango_host}/{name}")
        assert motor.state() == tango.DevState.ON and motor.StageAxis == f"axis focus of {profile}:1"
        units = {attr: motor.get_attribute_config(attr).unit for attr in ("Position", "Offset", "Velocity")}
        assert units == {"Position": "mm", "Offset": "mm", "Velocity": "mm/s"}
        assert (motor.Step_per_unit, motor.Velocity, motor.Base_rate) == (3200.0, 2.0, 0.5)
        with pytest.raises(tango.DevFailed) as caught:
            motor.Sign = -1
        assert caught.value.args[0].reason == "ProfileScale" and f"{profile}:1" in caught.value.args[0].desc
        motor.Zero()
        with pytest.raises(tango.DevFailed):
            motor.Position = 41.0
        assert motor.Position == 0.0 and motor.state() == tango.DevState.ON
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(20)
        db.delete_server("KavriloServer/lab4")
        sim.stop()


FAULT_CLIENT = """
import json, sys, time, tango
proxy = tango.DeviceProxy(sys.argv[1])
print(json.dumps({"state": str(proxy.state()), "status": proxy.status()}))
"""


@pytest.mark.parametrize("setting, says", [
    ({"KAVRILO_LIBRARY": "/nonexistent/libkavrilo.so"}, "KAVRILO_LIBRARY names /nonexistent/libkavrilo.so"),
    ({"KAVRILO_SIM_DIR": "/nonexistent-run-dir"}, "announces itself in /nonexistent-run-dir"),
])
def test_a_server_started_without_what_it_needs_says_so_in_its_fault_status(control, setting, says):
    db = tango.Database("127.0.0.1", TANGO_PORT)
    register(db, "lab3", "SIM0003")
    server = control.start_kavrilo_server("lab3", {**control.env_with_sims, **setting})  # type: ignore
    try:
        result = run_client(control, FAULT_CLIENT, device("lab3", "motor0"))
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(20)
        db.delete_server("KavriloServer/lab3")
    assert result["state"] == "FAULT" and says in result["status"]


def test_the_installed_launcher_names_its_interpreter_by_an_absolute_path(control):
    first_line = control.launcher.read_text().splitlines()[0]   # type: ignore[attr-defined]
    assert first_line == f"#!{control.directory / 'venv' / 'bin' / 'python'}"


def test_the_database_holds_what_was_registered(control):
    db = tango.Database("127.0.0.1", TANGO_PORT)
    names = db.get_device_name("KavriloServer/lab1", "KavriloMotor")
    assert sorted(names) == [device("lab1", "motor0"), device("lab1", "motor1")]
    assert (control.directory / "home" / ".my.cnf").stat().st_mode & 0o077 == 0
