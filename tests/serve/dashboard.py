"""`kavrilo serve` for tests: started on a port the kernel picks, on 127.0.0.1 only, against
kavrilo-sim in a private run-time directory, with a token from a file; requests to it with any
headers (a test sends wrong Host and Origin headers on purpose); and its live stream read as
Server-Sent Events. Shared by the API tests and the browser tests."""
from __future__ import annotations

import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional, Tuple

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KAVRILO_SERVE_BUILD", REPO / "build" / "native"))
TOOL = Path(os.environ.get("KAVRILO_TOOL", BUILD / "tools" / "kavrilo"))
SIM = Path(os.environ.get("KAVRILO_SIM", BUILD / "kavrilo-sim"))
os.environ["KAVRILO_SIM"] = str(SIM)
sys.path.insert(0, str(REPO / "tests" / "support" / "pytest"))

from simulator import Simulator  # noqa: E402  (kavrilo-sim, shared by the pytest suites)

TOKEN = "test-token-0123456789abcdef"


class Reply:
    def __init__(self, status: int, headers: Dict[str, str], body: bytes) -> None:
        self.status = status
        self.headers = headers
        self.body = body

    def json(self) -> Any:
        return json.loads(self.body)


class Dashboard:
    """A `kavrilo serve` process. stop() ends it with SIGTERM and returns its exit code."""

    def __init__(self, run_dir: Path, extra_args: Optional[List[str]] = None) -> None:
        self.run_dir = run_dir
        token_file = run_dir / "token"
        token_file.write_text(TOKEN + "\n")
        token_file.chmod(0o600)
        # The marks of referenced motors are kept beside the run-time directory, not in the user's.
        state_dir = run_dir.parent / "state"
        state_dir.mkdir(mode=0o700, exist_ok=True)
        # No stage profile of the user's own reaches a test: only one it names with --profile.
        env = dict(os.environ, KAVRILO_SIM_DIR=str(run_dir), XDG_STATE_HOME=str(state_dir),
                   XDG_CONFIG_HOME=str(state_dir), ASAN_OPTIONS="detect_leaks=1")
        env.pop("KAVRILO_PROFILE", None)
        self.process = subprocess.Popen(
            # Board commands may take up to 5 s: the sanitized build on a loaded machine, and the
            # simulator writing its EEPROM file through to the disk, can outlast the default 1 s.
            [str(TOOL), "serve", "--listen", "127.0.0.1:0", "--token-file", str(token_file),
             "--timeout", "5000", *(extra_args or [])],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.banner = ""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("kavrilo serve did not start: " + self.process.stderr.read())
            self.banner += line
            found = re.search(r"http://127\.0\.0\.1:(\d+)/\?token=(\S+)", line)
            if found and not hasattr(self, "port"):
                self.port = int(found.group(1))
                self.url = found.group(0)
            if line.startswith("open it in a browser"):  # the banner's last line
                break
        if not hasattr(self, "port"):
            raise RuntimeError("kavrilo serve printed no address: " + self.banner)
        self.host = f"127.0.0.1:{self.port}"
        self.origin = f"http://{self.host}"

    def request(self, method: str, path: str, body: Any = None, headers: Optional[Dict[str, str]] = None,
                token: Optional[str] = TOKEN, raw: Optional[bytes] = None) -> Reply:
        sent = {"Host": self.host}
        if token is not None:
            sent["Authorization"] = f"Bearer {token}"
        if body is not None or raw is not None:
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        sent = {k: v for k, v in sent.items() if v is not None}
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for key, value in sent.items():
                connection.putheader(key, value)
            if data is not None:
                connection.putheader("Content-Length", str(len(data)))
            connection.endheaders(data)
            response = connection.getresponse()
            return Reply(response.status, {k.lower(): v for k, v in response.getheaders()}, response.read())
        finally:
            connection.close()

    def get(self, path: str, **kwargs: Any) -> Reply:
        return self.request("GET", path, **kwargs)

    def post(self, path: str, body: Any = None, **kwargs: Any) -> Reply:
        return self.request("POST", path, body if body is not None else {}, **kwargs)

    def status(self) -> Dict[str, Any]:
        reply = self.get("/api/status")
        assert reply.status == 200, reply.body
        return reply.json()

    def motor(self, motor: int) -> Dict[str, Any]:
        return self.status()["motors"][motor]

    def wait_for(self, condition, timeout: float = 10.0, what: str = "the board") -> Dict[str, Any]:
        """Polls /api/status until condition(status) holds; bounded in time."""
        deadline = time.monotonic() + timeout
        last: Dict[str, Any] = {}
        while time.monotonic() < deadline:
            reply = self.get("/api/status")
            last = reply.json() if reply.status == 200 else {"present": False, "status": reply.status}
            if condition(last):
                return last
            time.sleep(0.05)
        raise AssertionError(f"{what} did not get there within {timeout} s: {last}")

    def wait_at_rest(self, timeout: float = 15.0) -> Dict[str, Any]:
        return self.wait_for(lambda s: s.get("present") and not any(m["moving"] for m in s["motors"]),
                             timeout, "the motors coming to rest")

    port: int
    url: str

    def stop(self) -> Tuple[int, str, str]:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            out, err = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        return self.process.returncode, self.banner + out, err


def read_events(port: int, seconds: float, max_events: int = 100000,
                headers: Optional[Dict[str, str]] = None) -> List[Tuple[str, Dict[str, Any]]]:
    """The Server-Sent Events of /api/events for `seconds` (or until `max_events`): (name, data)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=seconds + 2)
    sent = {"Host": f"127.0.0.1:{port}", "Authorization": f"Bearer {TOKEN}", "Accept": "text/event-stream"}
    sent.update(headers or {})
    request = "GET /api/events HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in sent.items()) + "\r\n"
    sock.sendall(request.encode())
    events: List[Tuple[str, Dict[str, Any]]] = []
    buffer = b""
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline and len(events) < max_events:
            sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            buffer += chunk
            while b"\n\n" in buffer:
                block, buffer = buffer.split(b"\n\n", 1)
                name, data = "", ""
                for line in block.decode(errors="replace").splitlines():
                    if line.startswith("event: "):
                        name = line[7:]
                    elif line.startswith("data: "):
                        data = line[6:]
                if name and data:
                    events.append((name, json.loads(data)))
    finally:
        sock.close()
    return events


def start_simulator(run_dir: Path, switches: str = "-5000,5000") -> Simulator:
    return Simulator(run_dir, args=[f"--switches={switches}"]).start()


def fresh_run_dir(base: Path) -> Path:
    directory = base / "run"
    directory.mkdir(mode=0o700)
    return directory


def running_dashboard(base: Path, extra_args: Optional[List[str]] = None,
                      switches: str = "-5000,5000") -> Iterator[Tuple[Dashboard, Simulator]]:
    run_dir = fresh_run_dir(base)
    sim = start_simulator(run_dir, switches)
    dashboard = Dashboard(run_dir, extra_args)
    try:
        yield dashboard, sim
    finally:
        code, _, err = dashboard.stop()
        sim.stop()
        if err.strip():  # shown with a failing test: what the server said
            sys.stderr.write(f"kavrilo serve ended with {code}:\n{err}\n")
