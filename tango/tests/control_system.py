"""A real Tango control system for the tests, started and torn down by them: a private MariaDB
(mysqld_safe on a socket in a temporary directory, no network), the tango database schema that
Debian's tango-db installs, DataBaseds on 127.0.0.1:10000, and KavriloServer instances as real
processes registered in it.

DataBaseds reads its database account from ~/.my.cnf, as Debian's tango-db sets it up for the
tango user: here a .my.cnf of mode 0600 in a private HOME holds the socket, the account and its
password, which is made afresh for each run (KAVRILO_TANGO_DB_PASSWORD sets it instead).
"""
from __future__ import annotations

import getpass
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Dict, List, Optional

TANGO_PORT = 10000
DATABASEDS = Path("/usr/lib/tango/DataBaseds")
TANGO_TEST = Path("/usr/lib/tango/TangoTest")
SCHEMA = Path("/usr/share/dbconfig-common/data/tango-db/install/mysql")
PROGRAMS = ("mysqld_safe", "mariadb-install-db", "mariadb", "mysqladmin")
TANGO_DIR = Path(__file__).resolve().parents[1]


def missing() -> List[str]:
    """What this machine lacks for a control system: programs and files of mariadb-server and tango-db."""
    lacking = [name for name in PROGRAMS if shutil.which(name) is None]
    lacking += [str(path) for path in (DATABASEDS, SCHEMA) if not path.exists()]
    return lacking


def port_taken(port: int) -> bool:
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def wait_for(condition, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} did not come within {timeout} s")
        time.sleep(0.1)


def end(process: Optional[subprocess.Popen], how: int = signal.SIGTERM, timeout: float = 15) -> None:
    if process is None or process.poll() is not None:
        return
    process.send_signal(how)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def install_launcher(directory: Path) -> Path:
    """Installs the package and the server into a venv in `directory` as the README says (pip,
    offline, from copies of the source trees); returns the KavriloServer launcher pip wrote."""
    trees = []
    for name in ("python", "tango"):
        tree = directory / name
        shutil.copytree(TANGO_DIR.parent / name, tree, ignore=shutil.ignore_patterns(
            "tests", "__pycache__", "*.egg-info", "build", ".pytest_cache"))
        trees.append(str(tree))
    venv = directory / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index",
                    *trees], check=True, capture_output=True, timeout=300)
    return venv / "bin" / "KavriloServer"


class ControlSystem:
    """MariaDB and DataBaseds in a directory of their own (one the server's account can reach,
    unlike pytest's private ones); `stop()` ends every process started here and removes it."""

    def __init__(self) -> None:
        self.directory = Path(tempfile.mkdtemp(prefix="kavrilo-tango-db-"))
        self.socket = self.directory / "mysql.sock"
        self.home = self.directory / "home"
        self.tango_host = f"127.0.0.1:{TANGO_PORT}"
        self.password = os.environ.get("KAVRILO_TANGO_DB_PASSWORD") or secrets.token_urlsafe(18)
        self.admin = "root" if os.getuid() == 0 else getpass.getuser()
        self._mysqld: Optional[subprocess.Popen] = None
        self._databaseds: Optional[subprocess.Popen] = None
        self.processes: List[subprocess.Popen] = []

    @property
    def env(self) -> Dict[str, str]:
        return {**os.environ, "TANGO_HOST": self.tango_host}

    def _sql(self, text: str = "", database: str = "", stdin=None) -> None:
        command = ["mariadb", "-S", str(self.socket), "-u", self.admin, *([database] if database else [])]
        if text:
            command += ["-e", text]
        subprocess.run(command, check=True, stdin=stdin, capture_output=True, timeout=120,
                       cwd=SCHEMA.parent)  # the schema sources its parts by absolute path

    def start(self) -> "ControlSystem":
        data = self.directory / "data"
        user = "mysql" if os.getuid() == 0 else getpass.getuser()
        shutil.chown(self.directory, user)
        subprocess.run(["mariadb-install-db", "--no-defaults", f"--datadir={data}", f"--user={user}",
                        "--auth-root-authentication-method=socket", "--skip-test-db"],
                       check=True, capture_output=True, timeout=120)
        self._mysqld = subprocess.Popen(
            ["mysqld_safe", "--no-defaults", f"--datadir={data}", f"--socket={self.socket}",
             f"--pid-file={self.directory / 'mysqld.pid'}", f"--log-error={self.directory / 'mysqld.err'}",
             "--skip-networking", f"--user={user}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(self.socket.exists, 60, "the MariaDB socket")
        # The account DataBaseds uses, with a password given as a value, never spliced into SQL text
        # unchecked: it is made of URL-safe characters only.
        if not self.password.replace("-", "").replace("_", "").isalnum():
            raise ValueError("KAVRILO_TANGO_DB_PASSWORD may hold letters, digits, '-' and '_' only")
        self._sql(f"CREATE DATABASE tango; CREATE USER 'tango'@'localhost' IDENTIFIED BY '{self.password}'; "
                  "GRANT ALL ON tango.* TO 'tango'@'localhost';")
        with SCHEMA.open("rb") as schema:
            self._sql(database="tango", stdin=schema)
        self.home.mkdir(mode=0o700)
        cnf = self.home / ".my.cnf"
        cnf.touch(mode=0o600)
        cnf.write_text(f"[client]\nuser=tango\npassword={self.password}\nsocket={self.socket}\n")
        self._databaseds = subprocess.Popen(
            [str(DATABASEDS), "2", "-ORBendPoint", f"giop:tcp:127.0.0.1:{TANGO_PORT}"],
            env={**self.env, "HOME": str(self.home), "MYSQL_DATABASE": "tango"},
            stdout=open(self.directory / "databaseds.log", "wb"), stderr=subprocess.STDOUT)
        ping = ["tango_admin", "--ping-database", "20"]
        if subprocess.run(ping, env=self.env, capture_output=True, timeout=60).returncode != 0:
            raise RuntimeError(f"DataBaseds did not answer: {(self.directory / 'databaseds.log').read_text()}")
        return self

    def start_process(self, command: List[str], ready: str = "Ready to accept request",
                      env: Optional[Dict[str, str]] = None, timeout: float = 60) -> subprocess.Popen:
        """A device server process, once it says it is ready."""
        process = subprocess.Popen(command, env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        self.processes.append(process)
        started, output = time.monotonic(), []
        while not output or ready not in output[-1]:
            line = process.stdout.readline()
            output.append(line)
            if not line and process.poll() is not None:
                raise RuntimeError(f"{command[0]} ended before it was ready: {''.join(output)}")
            if time.monotonic() - started > timeout:
                raise RuntimeError(f"{command[0]} was not ready within {timeout} s: {''.join(output)}")
        # Its further output is read on, so that a full pipe never stalls it.
        threading.Thread(target=lambda: output.extend(process.stdout), daemon=True).start()
        process.output = output  # type: ignore[attr-defined]
        return process

    def start_kavrilo_server(self, instance: str, env: Optional[Dict[str, str]] = None,
                             launcher: Optional[Path] = None) -> subprocess.Popen:
        """KavriloServer `instance`: from the source tree, or by an installed `launcher`."""
        command = [str(launcher)] if launcher else [sys.executable, str(TANGO_DIR / "KavriloServer")]
        return self.start_process([*command, instance], env=env)

    def stop(self) -> None:
        for process in self.processes:
            end(process)
        end(self._databaseds)
        if self._mysqld is None:
            return
        if self.socket.exists():
            subprocess.run(["mysqladmin", "-S", str(self.socket), "-u", self.admin, "shutdown"],
                           capture_output=True, timeout=60)
        try:
            self._mysqld.wait(30)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self._mysqld.pid, signal.SIGKILL)   # mysqld_safe and the server it started
        except ProcessLookupError:
            pass
        self._mysqld.wait()
        shutil.rmtree(self.directory, ignore_errors=True)
