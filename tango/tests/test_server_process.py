"""KavriloServer as a real process in no-database mode, driven by a client in another process."""
from __future__ import annotations

import os
import signal
import socket
import subprocess
import sys
import time

import pytest

from conftest import TANGO_DIR, TANGO_MISSING

pytest.importorskip("tango", reason=TANGO_MISSING)

CLIENT = """
import sys, time, tango
base = "tango://127.0.0.1:%s/" % sys.argv[1]
motor = tango.DeviceProxy(base + "test/kavrilo/motor0#dbase=no")
board = tango.DeviceProxy(base + "test/kavrilo/board#dbase=no")
motor.Position = 1200
seen = [motor.state()]
deadline = time.monotonic() + 10
while seen[-1] != tango.DevState.ON and time.monotonic() < deadline:
    time.sleep(0.02)
    seen.append(motor.state())
print(board.FirmwareVersion, board.state(), seen[0], seen[-1], motor.Position)
"""


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_server_process_without_database_serves_a_client_in_another_process(simulator):
    port = free_port()
    server = subprocess.Popen(
        [sys.executable, str(TANGO_DIR / "KavriloServer"), "test", "-nodb",
         "-dlist", "KavriloBoard::test/kavrilo/board,KavriloMotor::test/kavrilo/motor0",
         "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=dict(os.environ))
    try:
        started = time.monotonic()
        line = ""
        while "Ready to accept request" not in line:
            line = server.stdout.readline()
            assert line or server.poll() is None, "the server ended before it was ready"
            assert time.monotonic() - started < 30, "the server did not get ready"
        client = subprocess.run([sys.executable, "-c", CLIENT, str(port)], capture_output=True, text=True,
                                timeout=60)
        assert client.returncode == 0, client.stderr
        assert client.stdout.split() == ["V01.02", "ON", "MOVING", "ON", "1200.0"]
    finally:
        server.send_signal(signal.SIGTERM)
        rest = server.communicate(timeout=20)[0]
    assert server.returncode == 0, rest
