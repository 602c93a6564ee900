"""The FAULT status of a board that did not open names what the server's environment lacks."""
from __future__ import annotations

import pytest

import kavrilo
from conftest import TANGO_MISSING

pytest.importorskip("tango", reason=TANGO_MISSING)
from kavrilo_tango.diagnosis import open_failure, run_directory  # noqa: E402

NOT_FOUND = kavrilo.BoardNotFoundError(kavrilo.errors.CODES["ERR_NO_DEVICES_ATTACHED"], "opening board SIM0001")
HELD_OPEN = kavrilo.KavriloError(kavrilo.errors.CODES["ERR_CREATE_WR_HANDLE"], "opening board SIM0001")


@pytest.mark.parametrize("error, env, nodes, says, not_says", [
    (kavrilo.LibraryLoadError("no libkavrilo.so"), {}, [], "KAVRILO_LIBRARY is not set", "hidraw"),
    (kavrilo.LibraryLoadError("bad"), {"KAVRILO_LIBRARY": "/opt/k.so"}, [], "KAVRILO_LIBRARY names /opt/k.so", ""),
    (NOT_FOUND, {"KAVRILO_SIM_DIR": "/run/sims"}, [], "announces itself in /run/sims", "may not open"),
    (NOT_FOUND, {"XDG_RUNTIME_DIR": "/run/user/7"}, ["/dev/hidraw3"], "/run/user/7/kavrilo", ""),
    (NOT_FOUND, {}, ["/dev/hidraw3", "/dev/hidraw1"], "may not open /dev/hidraw1, /dev/hidraw3", ""),
    (HELD_OPEN, {}, ["/dev/hidraw0"], 'GROUP="plugdev", MODE="0660"', "KAVRILO_SIM_DIR"),
    (HELD_OPEN, {}, [], "could not be opened", "plugdev"),
])
def test_the_status_names_what_is_missing(error, env, nodes, says, not_says):
    text = open_failure("SIM0001", error, env=env, nodes=nodes, can_open=lambda node: False)
    assert says in text
    assert not not_says or not_says not in text


def test_the_run_directory_is_looked_for_as_the_simulator_announces_itself():
    assert run_directory({}, 1000) == "/tmp/kavrilo-1000"
    assert run_directory({"XDG_RUNTIME_DIR": "/run/user/1000", "KAVRILO_SIM_DIR": "/s"}, 1000) == "/s"
