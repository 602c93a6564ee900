"""The server's link to its board: it opens the board, polls the state of its three motors at a
fixed period, hands each poll to the devices, and reopens the board on its own when it comes back
after it was gone (told by the board watch on Linux, else by trying again every few seconds).

The library keeps one open board per process, so a server process serves one board: every device
of the process names the same serial number (or none: the first board listed).
"""
from __future__ import annotations

import select
import sys
import threading
import time
import traceback
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional, Tuple

import kavrilo

RETRY_SECONDS = 2.0  # how often a gone board is looked for again when no watch event comes


@dataclass(frozen=True)
class Poll:
    """One poll: the motors' states, or why there are none."""

    states: Tuple[kavrilo.MotorState, ...] = ()
    board: Optional[kavrilo.BoardInfo] = None  # the board polled
    fault: str = ""      # empty while the board answers
    taken_at: float = 0.0  # time.monotonic() when the poll began

    @property
    def connected(self) -> bool:
        return not self.fault


Listener = Callable[[Poll], None]


class BoardLink:
    """The open board of serial `serial` ("" for the first board) and its poll loop."""

    def __init__(self, serial: str, period: float) -> None:
        self.serial = serial
        self.period = period
        self._board: Optional[kavrilo.Board] = None
        self._lock = threading.Lock()          # guards _board and _listeners
        self._listeners: List[Listener] = []
        self._stop = threading.Event()
        self.last = Poll(fault=f"board {serial or '(first listed)'} not opened yet")
        self._watch = self._open_watch()
        self._connect()
        self._thread = threading.Thread(target=self._run, name=f"kavrilo-link-{serial}", daemon=True)
        self._thread.start()

    @staticmethod
    def _open_watch() -> Optional[kavrilo.BoardWatch]:
        if sys.platform == "win32":
            return None
        try:
            return kavrilo.BoardWatch()
        except OSError:
            return None  # then only the retries find the board again

    # -- the board, for the devices' commands ----------------------------------------------

    def board(self) -> kavrilo.Board:
        """The open board, or NotConnectedError while it is gone."""
        with self._lock:
            board = self._board
        if board is None:
            raise kavrilo.NotConnectedError(kavrilo.errors.CODES["ERR_DEVICE_NOT_CONNECTED"], self.last.fault)
        return board

    def run(self, action: Callable[[kavrilo.Board], object]) -> object:
        """`action(board)`; a board found gone on the way is closed, to be reopened when it is back."""
        board = self.board()
        try:
            return action(board)
        except kavrilo.NotConnectedError as error:
            self._lose(board, str(error))
            raise

    def subscribe(self, listener: Listener) -> None:
        with self._lock:
            self._listeners.append(listener)

    def unsubscribe(self, listener: Listener) -> bool:
        """Removes the listener; True when it was the last one."""
        with self._lock:
            if listener in self._listeners:
                self._listeners.remove(listener)
            return not self._listeners

    # -- opening, losing, polling --------------------------------------------------------------

    def _connect(self) -> bool:
        try:
            board = kavrilo.Board(self.serial or None)
        except (kavrilo.KavriloError, kavrilo.LibraryLoadError) as error:
            self.last = Poll(fault=f"board {self.serial or '(first listed)'} not found: {error}",
                             taken_at=time.monotonic())
            return False
        with self._lock:
            self._board = board
        return True

    def _lose(self, board: kavrilo.Board, reason: str) -> None:
        with self._lock:
            if self._board is not board:
                return
            self._board = None
        board.close()
        self.last = Poll(fault=f"board {board.serial} is gone ({reason}); waiting for it to come back",
                         taken_at=time.monotonic())

    def _poll(self) -> Poll:
        board = self._board
        if board is None:
            return self.last
        taken_at = time.monotonic()
        try:
            states = self.run(lambda b: tuple(m.state for m in b.motors))
            return Poll(states, board.info, taken_at=taken_at)
        except kavrilo.NotConnectedError:
            return self.last
        except kavrilo.KavriloError as error:   # a timeout: the board may answer again
            return Poll(fault=f"board {board.serial} does not answer: {error}", taken_at=taken_at)

    def _wait_for_return(self) -> None:
        """Sleeps until a board may have arrived (a watch event) or the retry period is over."""
        if self._watch is None:
            self._stop.wait(RETRY_SECONDS)
            return
        try:
            ready, _, _ = select.select([self._watch.fileno(), ], [], [], RETRY_SECONDS)
            if ready:
                self._watch.read()
        except (OSError, ValueError):
            self._stop.wait(RETRY_SECONDS)

    def _run(self) -> None:
        try:
            self._loop()
        finally:
            self._shut()

    def _loop(self) -> None:
        while not self._stop.is_set():
            started = time.monotonic()
            if self._board is None:
                self._wait_for_return()
                if self._stop.is_set() or not self._connect():
                    self._notify(self.last)
                    continue
            self.last = self._poll()
            self._notify(self.last)
            self._stop.wait(max(0.0, self.period - (time.monotonic() - started)))

    def _notify(self, poll: Poll) -> None:
        with self._lock:
            listeners = list(self._listeners)
        for listener in listeners:
            try:
                listener(poll)
            except Exception:  # one device's failure must not end the polling of the others
                traceback.print_exc()

    def close(self, wait: bool = True) -> None:
        """Ends the poll loop, which then closes the board and the watch. `wait=False` returns at
        once: a device being deleted holds its monitor, which a poll in flight may be waiting for."""
        self._stop.set()
        if wait and self._thread is not threading.current_thread():
            self._thread.join(timeout=10)

    def _shut(self) -> None:
        with self._lock:
            board, self._board = self._board, None
            self._listeners.clear()
        if board is not None:
            board.close()
        if self._watch is not None:
            self._watch.close()


_links: Dict[str, BoardLink] = {}
_links_lock = threading.Lock()


class OtherBoardError(RuntimeError):
    """The process already serves another board."""


def link_for(serial: str, period: float) -> BoardLink:
    """The process's link to board `serial`, made on first use. A second serial is refused: the
    library has one board open per process."""
    with _links_lock:
        if serial in _links:
            link = _links[serial]
            link.period = min(link.period, period)
            return link
        if _links:
            (other,) = _links
            raise OtherBoardError(
                f"this server process serves board {other or '(first listed)'}: run one KavriloServer "
                f"instance per board (the library has one board open per process)")
        link = _links[serial] = BoardLink(serial, period)
        return link


def release(link: BoardLink, listener: Listener) -> None:
    """A device is done with the link: the last one closes it (the board, the thread, the watch)."""
    with _links_lock:
        if not link.unsubscribe(listener):
            return
        if _links.get(link.serial) is link:
            del _links[link.serial]
    link.close(wait=False)


def close_links() -> None:
    with _links_lock:
        links = list(_links.values())
        _links.clear()
    for link in links:
        link.close()
