"""Finding and loading the Kavrilo library, and declaring its functions.

Linux: libkavrilo.so (libkavrilo.so.1 as installed), or the file named by KAVRILO_LIBRARY.
Windows: Kavrilo.dll through ctypes.WinDLL (its functions are __stdcall), and the helper interface
from KavriloHelpers.dll beside it; a DLL of the other width than this Python is refused with a
message that says which Python it needs.

The library serialises its own calls: any thread may call any function at any time. The package
holds `SEQUENCE_LOCK` only around a sequence whose calls must not interleave with another
thread's: listing the boards and reading their entries, or opening one by its place in that list
(another listing in between would renumber it), and loading the library.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct
import sys
import threading
from pathlib import Path
from typing import Any, Dict, List, Optional

from . import _declarations

SEQUENCE_LOCK = threading.RLock()

_PE_MACHINES = {0x014C: 32, 0x8664: 64, 0xAA64: 64}


class LibraryLoadError(OSError):
    """The Kavrilo library could not be found or loaded."""


def python_bits() -> int:
    """The width of this Python: 32 or 64."""
    return struct.calcsize("P") * 8


def library_bits(header: bytes) -> Optional[int]:
    """The width (32 or 64) of a PE (DLL) or ELF file from its first bytes; None if neither."""
    if header[:4] == b"\x7fELF" and len(header) > 4:
        return {1: 32, 2: 64}.get(header[4])
    if header[:2] == b"MZ" and len(header) >= 0x40:
        pe = struct.unpack_from("<I", header, 0x3C)[0]
        if len(header) >= pe + 6 and header[pe:pe + 4] == b"PE\0\0":
            return _PE_MACHINES.get(struct.unpack_from("<H", header, pe + 4)[0])
    return None


def width_mismatch(path: str) -> Optional[str]:
    """Why `path` cannot load into this Python, when its width differs; else None."""
    try:
        with open(path, "rb") as f:
            bits = library_bits(f.read(4096))
    except OSError:
        return None
    if bits is None or bits == python_bits():
        return None
    return (f"{path} is a {bits}-bit library and this Python is {python_bits()}-bit: "
            f"a {bits}-bit library needs a {bits}-bit Python")


def _candidates() -> List[str]:
    explicit = os.environ.get("KAVRILO_LIBRARY")
    if explicit:
        return [explicit]
    here = Path(__file__).resolve().parent
    if sys.platform == "win32":
        return [str(here / "Kavrilo.dll"), "Kavrilo.dll"]
    found = ctypes.util.find_library("kavrilo")
    return [name for name in ("libkavrilo.so.1", found, "libkavrilo.so") if name]


def _open(path: str) -> ctypes.CDLL:
    loader: Any = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL  # type: ignore[attr-defined]
    loaded: ctypes.CDLL = loader(path, use_errno=True)
    return loaded


def _declare(lib: ctypes.CDLL, names: Dict[str, _declarations.Declaration],
             optional: bool = False) -> Dict[str, Any]:
    functions: Dict[str, Any] = {}
    for name, declaration in names.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            if optional:
                continue
            raise LibraryLoadError(f"the Kavrilo library has no function {name}: it is older than "
                                   f"this package") from None
        function.restype = declaration.restype
        function.argtypes = declaration.argtypes
        functions[name] = function
    return functions


class Library:
    """The loaded library: every declared function as an attribute (`lib.enumdevices()`)."""

    def __init__(self, path: Optional[str] = None) -> None:
        candidates = [path] if path else _candidates()
        errors = []
        for candidate in candidates:
            try:
                self._board = _open(candidate)
                self.path = candidate
                break
            except OSError as error:
                reason = width_mismatch(candidate)
                if reason:
                    raise LibraryLoadError(reason) from error
                errors.append(f"{candidate}: {error}")
        else:
            raise LibraryLoadError(
                "cannot load the Kavrilo library (build it, install it, or name it in KAVRILO_LIBRARY): "
                + "; ".join(errors))
        self._functions: Dict[str, Any] = {}
        board_side = {n: d for n, d in _declarations.FUNCTIONS.items() if d.group == "board"}
        linux = {n: d for n, d in _declarations.FUNCTIONS.items() if d.group == "linux"}
        helpers = {n: d for n, d in _declarations.FUNCTIONS.items() if d.group == "helpers"}
        self._functions.update(_declare(self._board, board_side))
        if sys.platform != "win32":
            self._functions.update(_declare(self._board, linux))
            self._functions.update(_declare(self._board, helpers, optional=True))
        else:
            helper_dll = str(Path(self.path).with_name("KavriloHelpers.dll"))
            try:
                self._functions.update(_declare(_open(helper_dll), helpers, optional=True))
            except OSError:
                pass  # an older installation: the helpers' features say so when used

    def has(self, name: str) -> bool:
        """Whether the loaded library has the function `name`."""
        return name in self._functions

    def require(self, name: str) -> Any:
        """The function `name`, or LibraryLoadError naming what is missing."""
        if name not in self._functions:
            raise LibraryLoadError(f"{self.path} has no {name}: this needs the helper interface "
                                   f"(Kavrilo 1.1 or later)")
        return self._functions[name]

    def __getattr__(self, name: str) -> Any:
        try:
            return self.__dict__["_functions"][name]
        except KeyError:
            raise AttributeError(f"the Kavrilo library has no function {name!r}") from None


_loaded: Optional[Library] = None


def library() -> Library:
    """The library, loaded on first use."""
    global _loaded
    with SEQUENCE_LOCK:
        if _loaded is None:
            _loaded = Library()
        return _loaded
