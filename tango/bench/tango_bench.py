"""KavriloServer in a real control system, measured (run by hand; prints figures, asserts nothing):

1. polling: a client reads the Position of 6 motors (two boards, two server instances or, with
   --one-process, one) and
   TangoTest's double_scalar in one loop at 10 Hz, while one motor of each board shuttles; read
   latencies (median, p99) of both, the servers' CPU, and how old the Position reads are (their
   time stamp against the time of the read), with a setting read back right after each write;
2. end of move: moves of one motor watched by change events; the time from the last Position event
   of a move to its State ON event (median, p99).

    /usr/bin/python3 tango/bench/tango_bench.py [--seconds 20] [--moves 40] [--tree DIR]

`--tree` runs the server of another source tree (one with tango/ and python/), to compare.
It needs what the real-database tests need (mariadb-server, tango-db, tango-test) and port 10000.
"""
from __future__ import annotations

import argparse
import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Dict, List

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent / "tests"), str(HERE.parent.parent / "tests" / "support" / "pytest")]

import tango  # noqa: E402

from control_system import TANGO_PORT, TANGO_TEST, ControlSystem  # noqa: E402
from simulator import LIBRARY, Simulator  # noqa: E402

os.environ.setdefault("KAVRILO_LIBRARY", str(LIBRARY))

SERIALS = {"bench1": "SIM0001", "bench2": "SIM0002"}   # instance -> board, or with --one-process all in bench1


def percentile(values: List[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def figures(values: List[float]) -> str:
    return f"median {statistics.median(values) * 1000:.2f} ms, p99 {percentile(values, 0.99) * 1000:.2f} ms"


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def register(db: tango.Database, one_process: bool) -> List[str]:
    motors = []
    for board, serial in SERIALS.items():
        instance = "bench1" if one_process else board
        def add(klass: str, name: str, **properties: object) -> None:
            info = tango.DbDevInfo()
            info.server, info._class, info.name = f"KavriloServer/{instance}", klass, name
            db.add_device(info)
            db.put_device_property(name, {k: [str(v)] for k, v in properties.items()})
        add("KavriloBoard", f"bench/kavrilo/{board}-board", serial=serial)
        for m in range(3):
            name = f"bench/kavrilo/{board}-motor{m}"
            add("KavriloMotor", name, serial=serial, motor=m)
            motors.append(name)
    return motors


def set_speed(motor: tango.DeviceProxy, hz: int, hz_per_s: int) -> None:
    motor.VMax, motor.AMax = hz, hz_per_s


def polling(system: ControlSystem, motors: List[str], seconds: float, servers: Dict[str, int],
            shuttling: bool) -> None:
    base = f"tango://{system.tango_host}/"
    proxies = [tango.DeviceProxy(base + name) for name in motors]
    test = tango.DeviceProxy(base + "sys/tg_test/1")
    shuttles = [proxies[0], proxies[3]] if shuttling else []
    for motor in shuttles:
        set_speed(motor, 4000, 20000)
    new_interface = "Step_per_unit" in proxies[0].get_attribute_list()
    kavrilo_reads: List[float] = []
    test_reads: List[float] = []
    ages: List[float] = []
    echoes = mismatches = 0
    used = {pid: cpu_seconds(pid) for pid in servers.values()}
    started = time.monotonic()
    rounds = 0
    while time.monotonic() - started < seconds:
        round_start = time.monotonic()
        for motor in shuttles:
            if motor.state() == tango.DevState.ON:
                motor.Position = 2000 if motor.Position <= 0 else -2000
        for motor in proxies:
            t = time.perf_counter()
            value = motor.read_attribute("Position")
            kavrilo_reads.append(time.perf_counter() - t)
            ages.append(time.time() - value.time.totime())
        t = time.perf_counter()
        test.read_attribute("double_scalar")
        test_reads.append(time.perf_counter() - t)
        if rounds % 10 == 0:   # a setting read right after its write
            speed = 1000 + rounds % 500
            target = proxies[1 + rounds % 2]
            if new_interface:
                target.Velocity = float(speed)
                echoes += 1
                mismatches += target.Velocity != float(speed)
            else:
                target.VMax = speed
                echoes += 1
                mismatches += target.VMax != speed
        rounds += 1
        time.sleep(max(0.0, 0.1 - (time.monotonic() - round_start)))
    elapsed = time.monotonic() - started
    moving = "2 of them shuttling" if shuttling else "all at rest"
    print(f"polling: {rounds} rounds at 10 Hz over {elapsed:.1f} s, 6 motors of 2 boards on "
          f"{len(servers) - 1} server processes, {moving}")
    print(f"  KavriloServer Position reads ({len(kavrilo_reads)}): {figures(kavrilo_reads)}")
    print(f"  TangoTest double_scalar reads ({len(test_reads)}): {figures(test_reads)}")
    print(f"  age of the Position read (read time - value's time stamp): {figures(ages)}, "
          f"max {max(ages) * 1000:.1f} ms")
    print(f"  settings read right after their write: {echoes - mismatches} of {echoes} gave the written value")
    for name, pid in servers.items():
        share = (cpu_seconds(pid) - used[pid]) / elapsed * 100
        print(f"  {name} CPU: {share:.2f} % of a core")


def end_of_move(system: ControlSystem, motor_name: str, moves: int) -> None:
    motor = tango.DeviceProxy(f"tango://{system.tango_host}/{motor_name}")
    set_speed(motor, 4000, 40000)
    lock = threading.Lock()
    positions: List[float] = []
    ons: List[float] = []

    def on_position(event: tango.EventData) -> None:
        if not event.err:
            with lock:
                positions.append(time.monotonic())

    def on_state(event: tango.EventData) -> None:
        if not event.err and event.attr_value.value == tango.DevState.ON:
            with lock:
                ons.append(time.monotonic())

    ids = [motor.subscribe_event("Position", tango.EventType.CHANGE_EVENT, on_position),
           motor.subscribe_event("State", tango.EventType.CHANGE_EVENT, on_state)]
    latencies: List[float] = []
    durations: List[float] = []
    try:
        time.sleep(0.5)
        for i in range(moves):
            with lock:
                positions.clear()
                ons.clear()
            written = time.monotonic()
            motor.Position = 1000 if i % 2 == 0 else 0
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                with lock:
                    if ons and positions:
                        break
                time.sleep(0.005)
            time.sleep(0.3)   # the events that follow, if any
            with lock:
                before = [t for t in positions if t <= ons[0]] if ons else []
                if before:
                    latencies.append(ons[0] - before[-1])
                    durations.append(ons[0] - written)
    finally:
        for i in ids:
            motor.unsubscribe_event(i)
    print(f"end of move: {len(latencies)} moves of 1000 microsteps; last Position event -> State ON: "
          f"{figures(latencies)}, max {max(latencies) * 1000:.1f} ms; Position write -> State ON: {figures(durations)}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--moves", type=int, default=40)
    parser.add_argument("--tree", type=Path, default=HERE.parent.parent)
    parser.add_argument("--one-process", action="store_true",
                        help="both boards in one server process (where the package opens several boards)")
    args = parser.parse_args()
    system = ControlSystem()
    run_dir = Path(tempfile.mkdtemp(prefix="kavrilo-bench-run-"))
    sims = [Simulator(run_dir, serial) for serial in SERIALS.values()]
    try:
        system.start()
        motors = register(tango.Database("127.0.0.1", TANGO_PORT), args.one_process)
        for sim in sims:
            sim.start()
        env = {**system.env, "KAVRILO_SIM_DIR": str(run_dir)}
        servers = {instance: system.start_process(
            ["/usr/bin/python3", str(args.tree / "tango" / "KavriloServer"), instance], env=env).pid
            for instance in (["bench1"] if args.one_process else SERIALS)}
        servers["TangoTest"] = system.start_process([str(TANGO_TEST), "test"]).pid
        print(f"server tree: {args.tree}")
        polling(system, motors, args.seconds / 2, servers, shuttling=True)
        time.sleep(1)
        polling(system, motors, args.seconds / 2, servers, shuttling=False)
        end_of_move(system, motors[4], args.moves)
    finally:
        system.stop()
        for sim in sims:
            sim.stop()


if __name__ == "__main__":
    main()
