#!/usr/bin/env python3
"""Holds the tree to the "may include" column of CONTRIBUTING.md's layout table.

Each row names one or more directories (`src/motion/`, `src/i2c/`) and, in its last column, what
their files may include besides their own directory: directories (`src/base/`), single headers
(`src/transport/transfer.h`) or the headers directly in a directory (`src/platform/*.h`). A row
is checked when its paths lie in the library, the simulator, the tool or the shared case tables
(CHECKED_ROOTS); the rows of the tests and benchmarks, which may reach whatever they stand in
for, are not. Every quoted #include of a checked file is resolved as the compiler would find it
(beside the file, then on the include paths of ROOTS) and must fall under the row's own
directory or one of its entries. Angle-bracket includes (the system's, the libraries') are not
ours and not looked at.

    include_rules.py SOURCE_DIR        check the tree; exit 1 with one line per broken rule
    include_rules.py --planted         check a small tree with one planted bad include and
                                       succeed only if exactly that one is reported
"""
from __future__ import annotations

import re
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

# Where a quoted include is looked for after the including file's own directory, in order: the
# include directories the CMake lists give.
ROOTS = ["src", "include", "sim", "tests", "tests/support", "tools/cli"]
CHECKED_ROOTS = ("include/", "src/", "sim/", "tools/", "tests/cases/")
SOURCES = {".c", ".cpp", ".h", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CODE = re.compile(r"`([^`]+)`")


@dataclass
class Rule:
    paths: List[str]                                   # the row's directories, each ending in /
    allowed: List[str] = field(default_factory=list)  # its "may include" entries
    text: str = ""                                     # the column as written


def read_rules(contributing: Path) -> List[Rule]:
    """The checked rows of the first table whose header has a "may include" column."""
    rules: List[Rule] = []
    in_table = False
    for line in contributing.read_text(encoding="utf-8").splitlines():
        if not line.startswith("|"):
            if in_table:
                break
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not in_table:
            in_table = cells[-1] == "may include"
            continue
        if set(cells[0]) <= {"-", ":"}:
            continue
        paths = [p for p in CODE.findall(cells[0]) if p.endswith("/")]
        paths = [p.split("<")[0] for p in paths]  # tests/native/<area>/ stands for tests/native/
        if not paths or not all(p.startswith(CHECKED_ROOTS) for p in paths):
            continue
        rules.append(Rule(paths, CODE.findall(cells[-1]), cells[-1]))
    return rules


def resolve(tree: Path, including: Path, written: str) -> Optional[str]:
    """The include's file as a path relative to the tree, or None when it is not in the tree
    (a generated file)."""
    for base in [including.parent] + [tree / root for root in ROOTS]:
        candidate = (base / written).resolve()
        if candidate.is_file() and tree in candidate.parents:
            return candidate.relative_to(tree).as_posix()
    return None


def allows(entry: str, target: str) -> bool:
    if entry.endswith("/*.h"):
        directory = entry[: -len("*.h")]
        return target.startswith(directory) and "/" not in target[len(directory):]
    if entry.endswith("/"):
        return target.startswith(entry)
    return target == entry


def check(tree: Path) -> List[str]:
    tree = tree.resolve()
    rules = read_rules(tree / "CONTRIBUTING.md")
    if not rules:
        return ["CONTRIBUTING.md: no layout table with a \"may include\" column, or no checked row"]
    broken: List[str] = []
    checked = 0
    for rule in rules:
        for own in rule.paths:
            for source in sorted((tree / own).rglob("*")):
                if source.suffix not in SOURCES or not source.is_file():
                    continue
                relative = source.relative_to(tree).as_posix()
                # A file of a deeper row (a subdirectory with its own row) answers to that row.
                if any(own != other and other.startswith(own) and relative.startswith(other)
                       for r in rules for other in r.paths):
                    continue
                checked += 1
                lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(tree, source, match.group(1))
                    if target is None or target.startswith(own):
                        continue
                    if not any(allows(entry, target) for entry in rule.allowed):
                        broken.append(f"{relative}:{number}: includes {target}, which `{own}` may "
                                      f"not include (may include: {rule.text})")
    if checked == 0:
        broken.append("no source file found under the checked rows")
    return broken


def planted() -> int:
    """A tree of three rows with one bad include: the checker must report it and nothing else."""
    with tempfile.TemporaryDirectory() as directory:
        tree = Path(directory)
        files: Dict[str, str] = {
            "CONTRIBUTING.md": "| path | what | may include |\n|---|---|---|\n"
                               "| `src/transport/` | t | `src/platform/*.h` |\n"
                               "| `src/platform/` | p | the operating system, `include/` |\n",
            "include/kavrilo.h": "",
            "src/platform/platform.h": "",
            "src/platform/posix/events.cpp": '#include "kavrilo.h"\n#include "platform/platform.h"\n'
                                             '#include "transport/connection.h"\n',
            "src/transport/connection.h": '#include "platform/platform.h"\n',
        }
        for name, text in files.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_text(text, encoding="utf-8")
        broken = check(tree)
        expected = "src/platform/posix/events.cpp:3: includes src/transport/connection.h"
        if len(broken) == 1 and broken[0].startswith(expected):
            print(f"the planted include is caught: {broken[0]}")
            return 0
        print(f"expected exactly one broken rule ({expected}...), got: {broken}")
        return 1


def main() -> int:
    if sys.argv[1:] == ["--planted"]:
        return planted()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    broken = check(Path(sys.argv[1]))
    for line in broken:
        print(line)
    if broken:
        print(f"{len(broken)} include(s) break CONTRIBUTING.md's \"may include\" rules")
        return 1
    print("every include keeps CONTRIBUTING.md's \"may include\" rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
