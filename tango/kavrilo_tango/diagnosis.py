"""Why a board could not be opened, in words that name what the server's environment lacks: the
library's path, the simulator's run directory, or the rights on a board's hidraw node. Under
Starter the server runs as another user with another environment than in a terminal, and these
are what differs."""
from __future__ import annotations

import glob
import os
import pwd
from typing import Callable, Iterable, List, Mapping, Optional

import kavrilo

HIDRAW_GLOB = "/dev/hidraw*"


def run_directory(env: Mapping[str, str], uid: int) -> str:
    """Where the library looks for simulated boards: as kavrilo-sim announces itself."""
    if env.get("KAVRILO_SIM_DIR"):
        return env["KAVRILO_SIM_DIR"]
    if env.get("XDG_RUNTIME_DIR"):
        return os.path.join(env["XDG_RUNTIME_DIR"], "kavrilo")
    return f"/tmp/kavrilo-{uid}"


def user_name(uid: int) -> str:
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def unopenable(nodes: Iterable[str], can_open: Callable[[str], bool]) -> List[str]:
    return [node for node in sorted(nodes) if not can_open(node)]


def _read_write(node: str) -> bool:
    return os.access(node, os.R_OK | os.W_OK)


def hidraw_hint(nodes: List[str], user: str) -> str:
    return (f"user {user} may not open {', '.join(nodes)}: a board's hidraw node needs read and write "
            f"rights; the udev rule 70-kavrilo.rules gives them to the user at the seat only, so for a "
            f"server (the tango user under Starter) add GROUP=\"plugdev\", MODE=\"0660\" to the rule, put "
            f"{user} in that group, reload the rules (udevadm control --reload && udevadm trigger "
            f"--subsystem-match=hidraw) and restart the server")


def library_hint(error: BaseException, env: Mapping[str, str]) -> str:
    given = env.get("KAVRILO_LIBRARY")
    where = (f"KAVRILO_LIBRARY names {given}" if given else
             "KAVRILO_LIBRARY is not set and libkavrilo.so is not installed where the loader looks")
    return (f"the Kavrilo library could not be loaded ({error}): {where}; install the library or set "
            f"KAVRILO_LIBRARY to the path of libkavrilo.so in the server's environment (under Starter: "
            f"in the environment Starter is started with)")


def no_board_hint(name: str, run_dir: str, blocked: List[str], user: str) -> str:
    text = (f"board {name} not found: no such hidraw board is attached and no simulated board of that "
            f"serial announces itself in {run_dir} (a simulated board is seen only by a server with the "
            f"simulator's run directory: give both the same KAVRILO_SIM_DIR)")
    if blocked:
        text += f"; {hidraw_hint(blocked, user)}"
    return text


def open_failure(name: str, error: BaseException, env: Optional[Mapping[str, str]] = None,
                 nodes: Optional[Iterable[str]] = None,
                 can_open: Callable[[str], bool] = _read_write) -> str:
    """The FAULT status for a board `name` that did not open with `error`."""
    env = os.environ if env is None else env
    if isinstance(error, kavrilo.LibraryLoadError):
        return library_hint(error, env)
    uid = os.getuid()
    user = user_name(uid)
    blocked = unopenable(glob.glob(HIDRAW_GLOB) if nodes is None else nodes, can_open)
    reason = getattr(error, "name", "")
    if reason in ("ERR_NO_DEVICES_ATTACHED", "ERR_DEVICE_NOT_FOUND", "ERR_SERIAL_NOT_FOUND") or \
            isinstance(error, kavrilo.BoardNotFoundError):
        return no_board_hint(name, run_directory(env, uid), blocked, user)
    if reason in ("ERR_CREATE_WR_HANDLE", "ERR_CREATE_RD_HANDLE") and blocked:
        return f"board {name} could not be opened: {error}; {hidraw_hint(blocked, user)}"
    return f"board {name} could not be opened: {error}"
