#!/usr/bin/env python3
"""Writes kavrilo/_declarations.py, the package's ctypes declarations, from the C headers.

Every function of include/kavrilo.h, include/kavrilo/*.h (board commands, the Linux board watch and
the helper interface) becomes an entry with its restype and argtypes; the integer and string macros
become constants, the structures ctypes Structures and the callback typedef a function prototype.
Run it after a header changes:

    /usr/bin/python3 python/tools/generate_declarations.py          # rewrite the file
    /usr/bin/python3 python/tools/generate_declarations.py --check  # exit 1 if it is stale

The test suite runs the check, so the declarations cannot drift from the headers.
"""
from __future__ import annotations

import argparse
import ast
import difflib
import operator
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
INCLUDE = REPO / "include"
OUTPUT = REPO / "python" / "kavrilo" / "_declarations.py"

# C scalar types and their ctypes names.
SCALARS = {
    "int8_t": "c_int8", "uint8_t": "c_uint8", "int16_t": "c_int16", "uint16_t": "c_uint16",
    "int32_t": "c_int32", "uint32_t": "c_uint32", "float": "c_float", "char": "c_char",
}
# Types the package never looks into: passed as void pointers.
OPAQUE = {"TBoardWatch", "kavrilo_board", "void"}

FUNCTION = re.compile(
    r"(?:KAVRILO_API|KAVRILO_HELPER_API)\s+(?P<ret>[\w\s\*]+?)\s*KAVRILO_CALL\s+(?P<name>\w+)\s*"
    r"\((?P<params>[^)]*)\)\s*KAVRILO_NOEXCEPT\s*;", re.S)
STRUCT = re.compile(r"typedef\s+struct\s+(?P<tag>\w+)\s*\{(?P<body>[^}]*)\}\s*(?P<name>\w+)\s*;", re.S)
CALLBACK = re.compile(
    r"typedef\s+(?P<ret>[\w\s\*]+?)\s*\(\s*KAVRILO_CALL\s*\*\s*(?P<name>\w+)\s*\)\s*\((?P<params>[^)]*)\)\s*;", re.S)
DEFINE = re.compile(r"^\s*#\s*define\s+(?P<name>[A-Z_][A-Z0-9_]*)\s+(?P<value>.+?)\s*$")
FIELD = re.compile(r"^(?P<type>[\w\s\*]+?)\s*(?P<name>\w+)\s*(?:\[(?P<count>\w+)\])?$")


@dataclass
class Function:
    name: str
    restype: str
    params: list[tuple[str, str]]  # (C type, name)
    group: str                     # "board", "linux" or "helpers"
    header: str


@dataclass
class Header:
    functions: list[Function] = field(default_factory=list)
    integers: dict[str, int] = field(default_factory=dict)
    strings: dict[str, str] = field(default_factory=dict)
    structs: dict[str, list[tuple[str, str, str | None]]] = field(default_factory=dict)
    callbacks: dict[str, tuple[str, list[tuple[str, str]]]] = field(default_factory=dict)


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def linux_only_spans(text: str) -> list[tuple[int, int]]:
    """Character ranges inside `#if !defined(_WIN32)` blocks."""
    spans, stack, offset = [], [], 0
    for line in text.splitlines(keepends=True):
        directive = line.strip()
        if re.match(r"#\s*if", directive):
            stack.append((directive, offset))
        elif re.match(r"#\s*endif", directive) and stack:
            opened, start = stack.pop()
            if re.search(r"!\s*defined\s*\(\s*_WIN32\s*\)", opened):
                spans.append((start, offset))
        offset += len(line)
    return spans


def split_params(text: str) -> list[tuple[str, str]]:
    text = " ".join(text.split())
    if text in ("", "void"):
        return []
    params = []
    for part in text.split(","):
        match = re.match(r"^(?P<type>.+?)\s*(?P<name>\w+)$", part.strip())
        if not match:
            raise ValueError(f"cannot read the parameter {part!r}")
        params.append((normal_type(match["type"]), match["name"]))
    return params


def normal_type(c_type: str) -> str:
    """'const  uint8_t *' -> 'const uint8_t*'."""
    c_type = " ".join(c_type.replace("*", " * ").split())
    return c_type.replace(" *", "*")


_OPERATORS = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul,
              ast.LShift: operator.lshift, ast.BitOr: operator.or_}


def integer_value(text: str, known: dict[str, int]) -> int | None:
    """The value of an integer macro body (literals, earlier macros, + - * << |), or None."""
    text = re.sub(r"\b(0[xX][0-9a-fA-F]+|\d+)[uUlL]+\b", r"\1", text.strip())

    def value(node: ast.AST) -> int:
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name) and node.id in known:
            return known[node.id]
        if isinstance(node, ast.BinOp) and type(node.op) in _OPERATORS:
            return _OPERATORS[type(node.op)](value(node.left), value(node.right))
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
            return -value(node.operand)
        raise ValueError(text)

    try:
        return value(ast.parse(text, mode="eval").body)
    except (SyntaxError, ValueError):
        return None


def read_header(path: Path, into: Header) -> None:
    raw = path.read_text()
    code = strip_comments(raw)
    relative = path.name
    spans = linux_only_spans(code)
    for line in code.replace("\\\n", " ").splitlines():
        match = DEFINE.match(line)
        if not match:
            continue
        name, body = match["name"], match["value"]
        if body.startswith('"') and body.endswith('"'):
            into.strings[name] = ast.literal_eval(body)
            continue
        number = integer_value(body, into.integers)
        if number is not None:
            into.integers[name] = number
    for match in STRUCT.finditer(code):
        fields = []
        for declaration in match["body"].split(";"):
            declaration = " ".join(declaration.split())
            if not declaration:
                continue
            part = FIELD.match(declaration)
            if not part:
                raise ValueError(f"{relative}: cannot read the field {declaration!r}")
            fields.append((normal_type(part["type"]), part["name"], part["count"]))
        into.structs[match["name"]] = fields
    for match in CALLBACK.finditer(code):
        into.callbacks[match["name"]] = (normal_type(match["ret"]), split_params(match["params"]))
    for match in FUNCTION.finditer(code):
        if path.name == "helpers.h":
            group = "helpers"
        elif any(start <= match.start() < end for start, end in spans):
            group = "linux"
        else:
            group = "board"
        into.functions.append(Function(match["name"], normal_type(match["ret"]),
                                       split_params(match["params"]), group, relative))


def read_headers(include: Path = INCLUDE) -> Header:
    header = Header()
    for path in [include / "kavrilo.h", *sorted((include / "kavrilo").glob("*.h"))]:
        read_header(path, header)
    return header


def ctypes_name(c_type: str, header: Header) -> str:
    """The ctypes expression of a C parameter or result type."""
    base = c_type.removeprefix("const ").strip()
    if base == "void":
        return "None"
    if base == "char*":
        return "c_char_p"
    if base in SCALARS:
        return SCALARS[base]
    if base in header.callbacks:
        return base
    if base.endswith("*"):
        pointee = base[:-1].removeprefix("const ").strip()
        if pointee in OPAQUE:
            return "c_void_p"
        if pointee.endswith("*") and pointee[:-1] in OPAQUE:
            return "POINTER(c_void_p)"
        if pointee == "char*":
            return "POINTER(c_char_p)"
        if pointee in SCALARS:
            return f"POINTER({SCALARS[pointee]})"
        if pointee in header.structs:
            return f"POINTER({pointee})"
    raise ValueError(f"no ctypes form for the C type {c_type!r}")


def render(header: Header) -> str:
    out = [
        '"""ctypes declarations of libkavrilo and Kavrilo.dll, generated from include/kavrilo.h and',
        "include/kavrilo/*.h by python/tools/generate_declarations.py. Do not edit: run the generator.",
        '"""',
        "# fmt: off",
        "import sys",
        "from ctypes import (CFUNCTYPE, POINTER, Structure, c_char, c_char_p, c_float, c_int8, c_int16,",
        "                    c_int32, c_uint8, c_uint16, c_uint32, c_void_p)",
        "from typing import NamedTuple, Optional, Tuple",
        "",
        "# Callbacks use the calling convention of the functions: __stdcall on Windows.",
        'if sys.platform == "win32":',
        "    from ctypes import WINFUNCTYPE as FUNCTYPE",
        "else:",
        "    FUNCTYPE = CFUNCTYPE",
        "",
        "INTEGERS = {",
        *(f"    {name!r}: {value:#x}," for name, value in header.integers.items()),
        "}",
        "",
        "STRINGS = {",
        *(f"    {name!r}: {value!r}," for name, value in header.strings.items()),
        "}",
        "",
        "# The package's version: the library's.",
        f"VERSION = {header.strings['KAVRILO_VERSION_STRING']!r}",
        "",
    ]
    for name, fields in header.structs.items():
        out += ["", f"class {name}(Structure):", "    _fields_ = ["]
        for c_type, field_name, count in fields:
            element = ctypes_name(c_type, header)
            if count:
                size = header.integers[count] if count in header.integers else int(count)
                element = f"{element} * {size}"
            out.append(f"        ({field_name!r}, {element}),")
        out += ["    ]", ""]
    for name, (ret, params) in header.callbacks.items():
        types = ", ".join([ctypes_name(ret, header), *(ctypes_name(t, header) for t, _ in params)])
        out += ["", f"{name} = FUNCTYPE({types})", ""]
    out += [
        "",
        "class Declaration(NamedTuple):",
        "    restype: Optional[type]",
        "    argtypes: Tuple[type, ...]",
        "    params: Tuple[str, ...]",
        '    group: str  # "board" (the 100 board commands), "linux" (Linux only) or "helpers"',
        "",
        "",
        "FUNCTIONS = {",
    ]
    for f in header.functions:
        types = "".join(f"{ctypes_name(t, header)}, " for t, _ in f.params)
        names = "".join(f"{n!r}, " for _, n in f.params)
        out.append(f"    {f.name!r}: Declaration({ctypes_name(f.restype, header)}, ({types.rstrip(' ')}), "
                   f"({names.rstrip(' ')}), {f.group!r}),")
    out += ["}", ""]
    return "\n".join(out)


def stale_diff(include: Path = INCLUDE, output: Path = OUTPUT) -> str:
    """A diff of the committed declarations against the headers; empty when they agree."""
    wanted = render(read_headers(include))
    present = output.read_text() if output.exists() else ""
    return "".join(difflib.unified_diff(present.splitlines(True), wanted.splitlines(True),
                                        str(output), "generated from the headers"))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="exit 1 with a diff if the file is stale")
    parser.add_argument("--include", type=Path, default=INCLUDE, help="the include directory to read")
    args = parser.parse_args()
    if args.check:
        diff = stale_diff(args.include)
        sys.stdout.write(diff)
        return 1 if diff else 0
    OUTPUT.write_text(render(read_headers(args.include)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
