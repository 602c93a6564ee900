"""Board arrivals and removals on Linux, from the library's board watch.

    with kavrilo.BoardWatch() as watch:
        for event in watch:                 # blocks; watch.events(timeout=1.0) gives up
            print(event.kind.name, event.path)
            print(kavrilo.boards())

Open the watch before listing boards, so that no arrival falls between the two. A watch is used
by one thread at a time; `fileno()` gives its descriptor for select() or an event loop.
"""
from __future__ import annotations

import ctypes
import os
import select
import sys
import time
from typing import Iterator, List, NamedTuple, Optional

from ._declarations import TBoardEvent
from ._library import library
from .flags import BoardEventKind, BoardSource


class BoardEvent(NamedTuple):
    kind: BoardEventKind   # ARRIVED, REMOVED, or CHANGED (events were lost: list the boards again)
    source: BoardSource    # SIMULATED or HIDRAW (NONE with CHANGED)
    path: str              # the device path, as the board list has it


class BoardWatch:
    """A board watch (Linux only); a context manager and an iterator of BoardEvent."""

    def __init__(self) -> None:
        if sys.platform == "win32":
            raise OSError("the board watch is Linux only: on Windows use initusbmc's window message")
        lib = library()
        ctypes.set_errno(0)
        handle = lib.openboardwatch()
        if not handle:
            error = ctypes.get_errno()
            raise OSError(error, f"cannot open a board watch: {os.strerror(error)}")
        self._handle: Optional[int] = handle
        self._fd: int = lib.boardwatchfd(handle)

    def fileno(self) -> int:
        """The watch's descriptor, for select() or an event loop: readable when events wait."""
        self._require_open()
        return self._fd

    def _require_open(self) -> None:
        if self._handle is None:
            raise ValueError("the board watch is closed")

    def read(self) -> List[BoardEvent]:
        """The events pending now, without blocking (an empty list when none)."""
        self._require_open()
        events = []
        event = TBoardEvent()
        while True:
            ctypes.set_errno(0)
            got = library().readboardwatch(self._handle, ctypes.byref(event))
            if got == 1:
                events.append(BoardEvent(BoardEventKind(event.kind), BoardSource(event.source),
                                         event.path.decode("utf-8", "surrogateescape")))
            elif got == 0:
                return events
            else:
                error = ctypes.get_errno()
                raise OSError(error, f"reading the board watch: {os.strerror(error)}")

    def events(self, timeout: Optional[float] = None) -> Iterator[BoardEvent]:
        """Yields events as they come; ends after `timeout` seconds without one (None: never)."""
        while True:
            pending = self.read()
            if pending:
                yield from pending
                continue
            started = time.monotonic()
            ready, _, _ = select.select([self._fd], [], [], timeout)
            if not ready and timeout is not None and time.monotonic() - started >= timeout:
                return

    def __iter__(self) -> Iterator[BoardEvent]:
        return self.events()

    def close(self) -> None:
        """Closes the watch; a second close does nothing."""
        if getattr(self, "_handle", None) is not None:
            library().closeboardwatch(self._handle)
            self._handle = None

    def __enter__(self) -> "BoardWatch":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()
