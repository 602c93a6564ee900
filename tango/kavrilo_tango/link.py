"""The server's link to its board: it opens the board, polls the state of its three motors, hands
each poll to the devices, and reopens the board on its own when it comes back after it was gone
(told by the board watch on Linux, else by trying again every few seconds).

It polls fast while a motor moves (so the end of a move reaches clients at once) and slowly at
rest. A link opened for "the first board listed" binds to the board it opened: when that board
is gone it waits for the same serial number, never for whichever board is listed first then.

Where the library opens boards of their own (`kavrilo_board_open`), a server process serves any
number of boards, one link and one poll thread each; else one board, and every device of the
process names the same serial number (or none: the board the link opened).
"""
from __future__ import annotations

import select
import sys
import threading
import time
import traceback
from dataclasses import dataclass
from typing import Callable, List, Optional, Tuple

import kavrilo

from .diagnosis import open_failure

RETRY_SECONDS = 2.0  # how often a gone board is looked for again when no watch event comes
MOVING_RAMP_MODES = (kavrilo.RampMode.RAMP, kavrilo.RampMode.SOFT)


def motor_moving(state: kavrilo.MotorState) -> bool:
    """The motor runs, brakes, homes or is still bound for its target."""
    homing = state.homing_state in (kavrilo.HomingState.SEARCHING, kavrilo.HomingState.STOPPING,
                                    kavrilo.HomingState.BACKING_OFF)
    heading = state.ramp_mode in MOVING_RAMP_MODES and state.position != state.target and not state.switches
    return homing or state.velocity != 0 or heading


@dataclass(frozen=True)
class Poll:
    """One poll: the motors' states, or why there are none."""

    states: Tuple[kavrilo.MotorState, ...] = ()
    board: Optional[kavrilo.BoardInfo] = None  # the board polled
    fault: str = ""        # empty while the board answers
    taken_at: float = 0.0  # time.monotonic() when the poll began
    stamps: Tuple[float, ...] = ()  # time.time() when each motor's state was read

    @property
    def connected(self) -> bool:
        return not self.fault

    @property
    def moving(self) -> bool:
        return any(motor_moving(s) for s in self.states)


Listener = Callable[[Poll], None]
Restorer = Callable[[kavrilo.Board], None]


class BoardLink:
    """The open board of serial `serial` ("" for the first board) and its poll loop: every
    `moving_period` seconds the motors that move, every `period` seconds all three."""

    def __init__(self, serial: str, period: float, moving_period: float) -> None:
        self.serial = serial
        self.bound = serial          # the serial the link opens: set by the first open when ""
        self.period = period
        self.moving_period = moving_period
        self._board: Optional[kavrilo.Board] = None
        self._lock = threading.Lock()          # guards _board, _listeners and _restorers
        self._poll_lock = threading.Lock()     # one poll at a time: the loop's or a command's
        self._listeners: List[Listener] = []
        self._restorers: List[Restorer] = []
        self._stop = threading.Event()
        self._wake = threading.Event()
        self._full_at = 0.0   # when all motors were last polled: the resting ones are, every period
        self.last = Poll(fault=f"board {self.name} not opened yet")
        self._watch = self._open_watch()
        self._connect()
        self._thread = threading.Thread(target=self._run, name=f"kavrilo-link-{serial}", daemon=True)
        self._thread.start()

    @property
    def name(self) -> str:
        return self.bound or "(first listed)"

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

    def is_open(self) -> bool:
        with self._lock:
            return self._board is not None

    def run(self, action: Callable[[kavrilo.Board], object]) -> object:
        """`action(board)`; a board found gone on the way is closed, to be reopened when it is back."""
        board = self.board()
        try:
            return action(board)
        except kavrilo.NotConnectedError as error:
            self._lose(board, str(error))
            raise

    def refresh(self) -> Poll:
        """Polls now, for a command that changed the board: what is read next is what it did.
        The devices are told at the poll loop's next turn, which this wakes."""
        self.last = self._poll()
        self._wake.set()
        return self.last

    def subscribe(self, listener: Listener, restore: Optional[Restorer] = None) -> None:
        """`listener` gets every poll; `restore(board)` runs after each open of the board, before
        its first poll (a device writes back its settings there)."""
        with self._lock:
            self._listeners.append(listener)
            if restore is not None:
                self._restorers.append(restore)

    def unsubscribe(self, listener: Listener, restore: Optional[Restorer] = None) -> bool:
        """Removes the listener; True when it was the last one."""
        with self._lock:
            if listener in self._listeners:
                self._listeners.remove(listener)
            if restore in self._restorers:
                self._restorers.remove(restore)
            return not self._listeners

    # -- opening, losing, polling --------------------------------------------------------------

    def _connect(self) -> bool:
        try:   # no serial: the first board listed, however many there are
            board = kavrilo.Board(self.bound) if self.bound else kavrilo.Board(index=0)
        except (kavrilo.KavriloError, kavrilo.LibraryLoadError) as error:
            self.last = Poll(fault=open_failure(self.name, error), taken_at=time.monotonic())
            return False
        with self._lock:
            self._board = board
            self.bound = board.serial
            restorers = list(self._restorers)
        for restore in restorers:
            try:
                self.run(restore)
            except kavrilo.NotConnectedError:
                return False
            except Exception:  # one device's settings must not keep the others from theirs
                traceback.print_exc()
        return True

    def _lose(self, board: kavrilo.Board, reason: str) -> None:
        with self._lock:
            if self._board is not board:
                return
            self._board = None
        board.close()
        self.last = Poll(fault=f"board {board.serial} is gone ({reason}); waiting for it to come back",
                         taken_at=time.monotonic())

    def _poll(self, full: bool = True) -> Poll:
        """Reads the motors' states: all of them, or (`full` False) only those that moved at the
        last poll, the others' states kept from it."""
        with self._poll_lock:
            board = self._board
            if board is None:
                return self.last
            previous = self.last
            keep = [not full and previous.connected and not motor_moving(s) for s in previous.states]
            taken_at = time.monotonic()

            def read(b: kavrilo.Board) -> Tuple[tuple, tuple]:
                states, stamps = [], []
                for number, motor in enumerate(b.motors):
                    if number < len(keep) and keep[number]:
                        states.append(previous.states[number])
                        stamps.append(previous.stamps[number])
                    else:
                        stamps.append(time.time())
                        states.append(motor.state)
                return tuple(states), tuple(stamps)
            try:
                states, stamps = self.run(read)
                return Poll(states, board.info, taken_at=taken_at, stamps=stamps)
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
            self._wake.clear()
            full = not self.last.moving or started - self._full_at >= self.period
            if full:
                self._full_at = started
            self.last = self._poll(full)
            self._notify(self.last)
            period = self.moving_period if self.last.moving else self.period
            self._wake.wait(max(0.0, period - (time.monotonic() - started)))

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
        self._wake.set()
        if wait and self._thread is not threading.current_thread():
            self._thread.join(timeout=10)

    def _shut(self) -> None:
        with self._lock:
            board, self._board = self._board, None
            self._listeners.clear()
            self._restorers.clear()
        if board is not None:
            board.close()
        if self._watch is not None:
            self._watch.close()


_links: List[BoardLink] = []
_links_lock = threading.Lock()


class OtherBoardError(RuntimeError):
    """The process already serves another board."""


def _serves(link: BoardLink, serial: str) -> bool:
    return serial in ("", link.serial, link.bound)


def several_boards() -> bool:
    """The package opens boards of their own (where the library has `kavrilo_board_open`); an
    older package holds one board per process whatever the library can."""
    package_can = getattr(kavrilo.board, "_several_boards", None)
    try:
        return package_can is not None and bool(package_can())
    except kavrilo.LibraryLoadError:
        return False


def link_for(serial: str, period: float, moving_period: float) -> BoardLink:
    """The process's link to board `serial` ("": the first board the process serves, or the first
    one listed), made on first use. Without boards of their own in the library a second serial is
    refused: the library has one board open per process then."""
    with _links_lock:
        for link in _links:
            if _serves(link, serial):
                link.period = min(link.period, period)
                link.moving_period = min(link.moving_period, moving_period)
                return link
        if _links and not several_boards():
            raise OtherBoardError(
                f"this server process serves board {_links[0].name}: run one KavriloServer "
                f"instance per board (the library has one board open per process)")
        link = BoardLink(serial, period, moving_period)
        _links.append(link)
        return link


def release(link: BoardLink, listener: Listener, restore: Optional[Restorer] = None) -> None:
    """A device is done with the link: the last one closes it (the board, the thread, the watch)."""
    with _links_lock:
        if not link.unsubscribe(listener, restore):
            return
        if link in _links:
            _links.remove(link)
    link.close(wait=False)


def close_links() -> None:
    with _links_lock:
        links = list(_links)
        _links.clear()
    for link in links:
        link.close()


__all__ = ["BoardLink", "Poll", "OtherBoardError", "link_for", "release", "close_links", "motor_moving"]
