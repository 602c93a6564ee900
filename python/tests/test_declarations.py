"""The ctypes declarations against the headers, the export tables and the built library: a
function added, removed or changed in one of them fails here."""
from __future__ import annotations

import ctypes
import importlib.util
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import REPO
from kavrilo import _declarations
from kavrilo._library import Library, library_bits, width_mismatch

spec = importlib.util.spec_from_file_location("generate_declarations",
                                              REPO / "python" / "tools" / "generate_declarations.py")
generator = importlib.util.module_from_spec(spec)
sys.modules["generate_declarations"] = generator
spec.loader.exec_module(generator)


def export_table() -> dict:
    """name -> (ordinal, parameter count) from src/library/exports/*.tsv."""
    table = {}
    for path in sorted((REPO / "src" / "library" / "exports").glob("*.tsv")):
        for line in path.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                ordinal, name, count = line.split()
                table[name] = (int(ordinal), int(count))
    return table


def test_declarations_are_those_the_headers_generate():
    diff = generator.stale_diff()
    assert diff == "", "python/kavrilo/_declarations.py is stale: run python/tools/generate_declarations.py\n" + diff


def test_board_commands_are_the_export_table():
    table = export_table()
    board = {n: d for n, d in _declarations.FUNCTIONS.items() if d.group == "board"}
    assert sorted(board) == sorted(table)
    # The 100 contract exports, then the several-boards entry points at 101 to 103.
    assert sorted(ordinal for ordinal, _ in table.values()) == list(range(1, 104))
    wrong = {n: (len(d.argtypes), table[n][1]) for n, d in board.items() if len(d.argtypes) != table[n][1]}
    assert wrong == {}


def test_every_function_is_declared_with_its_types():
    functions = _declarations.FUNCTIONS
    assert {n for n, d in functions.items() if d.group == "linux"} >= {
        "openboardwatch", "boardwatchfd", "readboardwatch", "closeboardwatch", "getboardsource", "getboardholder"}
    assert {n for n, d in functions.items() if d.group == "helpers"} == {
        "kavrilo_version", "kavrilo_strerror", "kavrilo_motor_limits", "kavrilo_limits_at", "kavrilo_line_rates",
        "kavrilo_setvmax_checked",
        "kavrilo_setamax_checked", "kavrilo_stop", "kavrilo_motor_state", "kavrilo_wait"}
    # Spot checks of the mapping from C types, one per kind of type.
    assert functions["getserialnumber"].restype is ctypes.c_char_p       # no truncated pointer
    assert functions["getxvactual"].argtypes[3] == ctypes.POINTER(ctypes.c_int16)
    assert functions["calcpmulpdiv"].argtypes[3] is ctypes.c_float
    assert functions["closedevice"].argtypes == ()
    assert functions["setglobalparam"].restype is None
    assert functions["openboardwatch"].restype is ctypes.c_void_p
    assert functions["getboardsource"].argtypes[1] == ctypes.POINTER(ctypes.c_char_p)
    assert functions["kavrilo_wait"].argtypes[3] is _declarations.kavrilo_progress_fn
    assert functions["kavrilo_motor_state"].argtypes[1] == ctypes.POINTER(_declarations.KavriloMotorState)


def test_structures_match_the_c_layout(tmp_path: Path):
    """Offsets and sizes of the structures as the C compiler lays them out."""
    fields = {name: [f[0] for f in struct._fields_]
              for name, struct in (("KavriloMotorState", _declarations.KavriloMotorState),
                                   ("TBoardEvent", _declarations.TBoardEvent))}
    lines = ['#include <stdio.h>', '#include <stddef.h>', '#include "kavrilo/helpers.h"', "int main(void) {"]
    for struct, names in fields.items():
        lines.append(f'printf("{struct} %zu\\n", sizeof({struct}));')
        lines += [f'printf("{struct}.{n} %zu\\n", offsetof({struct}, {n}));' for n in names]
    lines.append("return 0; }")
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines))
    program = tmp_path / "layout"
    subprocess.run(["cc", "-I", str(REPO / "include"), str(source), "-o", str(program)], check=True)
    c_layout = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout.split("\n")
    python_layout = []
    for struct, names in fields.items():
        cls = getattr(_declarations, struct)
        python_layout.append(f"{struct} {ctypes.sizeof(cls)}")
        python_layout += [f"{struct}.{n} {getattr(cls, n).offset}" for n in names]
    assert c_layout[:-1] == python_layout


def test_the_built_library_has_every_declared_function_and_no_other():
    lib = Library()
    for name in _declarations.FUNCTIONS:
        assert lib.has(name), name
    exported = subprocess.run(["nm", "-D", "--defined-only", lib.path], check=True, capture_output=True,
                              text=True).stdout
    names = {line.split()[-1] for line in exported.splitlines() if re.search(r" T ", line)}
    undeclared = {n for n in names if not n.startswith("_")} - set(_declarations.FUNCTIONS)
    assert undeclared == set()


def test_header_constants_are_read_with_their_values():
    integers = _declarations.INTEGERS
    assert integers["ERR_NO_DEVICES_ATTACHED"] == 0x10001
    assert integers["KAVRILO_ERR_WAIT_CANCELLED"] == 0x80004
    assert integers["KAVRILO_VERSION_NUMBER"] == (integers["KAVRILO_VERSION_MAJOR"] * 10000
                                                  + integers["KAVRILO_VERSION_MINOR"] * 100
                                                  + integers["KAVRILO_VERSION_PATCH"])
    assert integers["KAVRILO_POSITION_MIN"] == -(1 << 23)


@pytest.mark.parametrize("header, bits", [
    (b"\x7fELF\x01" + bytes(59), 32),
    (b"\x7fELF\x02" + bytes(59), 64),
    (b"MZ" + bytes(0x3A) + (0x40).to_bytes(4, "little") + b"PE\0\0" + (0x014C).to_bytes(2, "little"), 32),
    (b"MZ" + bytes(0x3A) + (0x40).to_bytes(4, "little") + b"PE\0\0" + (0x8664).to_bytes(2, "little"), 64),
    (b"MZ" + bytes(0x3A) + (0x40).to_bytes(4, "little") + b"XX\0\0" + bytes(2), None),
    (b"#!/bin/sh\n", None),
])
def test_library_width_is_read_from_the_file_header(header, bits):
    assert library_bits(header) == bits


def test_a_library_of_the_other_width_is_refused_with_the_python_it_needs(tmp_path: Path):
    dll = REPO / "build" / "win32" / "Kavrilo.dll"
    if not dll.exists():
        dll = tmp_path / "Kavrilo.dll"
        dll.write_bytes(b"MZ" + bytes(0x3A) + (0x40).to_bytes(4, "little") + b"PE\0\0"
                        + (0x014C).to_bytes(2, "little") + bytes(64))
    assert library_bits(dll.read_bytes()[:4096]) == 32
    reason = width_mismatch(str(dll))
    assert reason is not None and "32-bit library needs a 32-bit Python" in reason
    with pytest.raises(OSError, match="needs a 32-bit Python"):
        Library(str(dll))
