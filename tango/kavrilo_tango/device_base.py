"""What both device classes share: the link to the board, the poll that sets their state, and
turning the package's exceptions into Tango errors."""
from __future__ import annotations

import threading
from typing import Any, Callable, Optional

import tango
from tango.server import Device, device_property

import kavrilo

from .link import BoardLink, OtherBoardError, Poll, link_for, release


def throw(error: BaseException, origin: str) -> None:
    """Raises `error` as a Tango DevFailed whose reason names it (the result code's name for the
    board's errors) and whose description is its message."""
    reason = error.name if isinstance(error, kavrilo.KavriloError) else type(error).__name__
    tango.Except.throw_exception(reason, str(error), origin)


class BoardDevice(Device):
    """A device served from the process's link to its board."""

    serial = device_property(dtype=str, default_value="",
                             doc="serial number of the board (empty: the first board listed)")
    poll_period = device_property(dtype=int, default_value=200,
                                  doc="milliseconds between two polls of the board's state while its motors rest")
    moving_poll_period = device_property(dtype=int, default_value=10,
                                         doc="milliseconds between two polls while a motor moves")

    link: Optional[BoardLink] = None

    def init_device(self) -> None:
        super().init_device()
        self._deleted = False
        self._changed_at = 0.0
        self._last_state: Optional[tango.DevState] = None
        self._last_status = ""
        self.set_change_event("State", True, False)
        self.set_change_event("Status", True, False)
        problem = self.property_problem()   # first: it settles what the properties name (the units)
        self.init_attributes()
        self.setup_events()
        if problem:
            self.link = None
            self.show(tango.DevState.FAULT, problem)
            return
        try:
            self.link = link_for(self.board_serial(), max(self.poll_period, 10) / 1000,
                                 max(self.moving_poll_period, 5) / 1000)
        except OtherBoardError as error:
            self.link = None
            self.show(tango.DevState.FAULT, str(error))
            return
        self.link.subscribe(self._on_poll, self.restore)
        if self.link.is_open():   # else the link restores the device when it opens the board
            try:
                self.link.run(self.restore)
            except kavrilo.KavriloError:
                pass  # gone meanwhile: restored when it is back
        self._on_poll(self.link.refresh() if self.link.is_open() else self.link.last)

    def delete_device(self) -> None:
        self._deleted = True
        if self.link is not None:
            release(self.link, self._on_poll, self.restore)
            self.link = None
        super().delete_device()

    def board_serial(self) -> str:
        """The serial number of the board the device is served from ("": the first listed)."""
        return self.serial.strip()

    def restore(self, board: kavrilo.Board) -> None:
        """The board has just been opened: write back what the device set on it before."""

    def init_attributes(self) -> None:
        """Sets what the device's properties say about its attributes (units)."""

    def setup_events(self) -> None:
        """Declares the change events the class pushes itself."""

    def property_problem(self) -> str:
        """What is wrong with the device's properties (and what they name); empty when nothing is."""
        return ""

    def evaluate(self, poll: Poll) -> tuple:
        """(state, status) of the device for a poll of a connected board."""
        raise NotImplementedError

    def publish(self, poll: Poll) -> None:
        """Pushes the change events of the class's own attributes for a poll."""

    def _on_poll(self, poll: Poll) -> None:
        if threading.current_thread() is not threading.main_thread() and tango.Util.instance().is_svr_starting():
            # While the server starts, its main thread holds the devices (memorized values are
            # written then): the link's thread keeps out, and the next poll after the start shows all.
            return
        with tango.AutoTangoMonitor(self):
            if self._deleted:
                return  # a poll that waited for the monitor while the device was deleted
            if poll.taken_at < self._changed_at and poll.connected:
                return  # taken before a command changed the state: it would show the old state
            if poll.connected:   # the values first: a client told ON already has the final position
                state, status = self.evaluate(poll)
                self.publish(poll)
                self.show(state, status)
            else:
                self.show(tango.DevState.FAULT, poll.fault)

    def show(self, state: tango.DevState, status: str) -> None:
        """Sets state and status, pushing a change event for each that changed."""
        self.set_state(state)
        self.set_status(status)
        if state != self._last_state:
            self._last_state = state
            self.push_change_event("State", state)
        if status != self._last_status:
            self._last_status = status
            self.push_change_event("Status", status)

    def refreshed(self) -> None:
        """A command changed the board: poll it now and show what it does, so that what a client
        reads next is the command's effect; polls taken before it are ignored."""
        if self.link is None:
            return
        poll = self.link.refresh()
        self._changed_at = poll.taken_at
        self._on_poll(poll)

    def on_board(self, action: Callable[[kavrilo.Board], Any], origin: str) -> Any:
        """`action(board)`, with the package's errors turned into Tango errors."""
        if self.link is None:
            tango.Except.throw_exception("OtherBoard", self.get_status(), origin)
        try:
            return self.link.run(action)
        except kavrilo.LibraryLoadError as error:   # the fault names what is missing, where it is known
            tango.Except.throw_exception("LibraryLoadError", self.link.last.fault or str(error), origin)
        except (kavrilo.KavriloError, kavrilo.HomingError, ValueError, TypeError) as error:
            if isinstance(error, kavrilo.NotConnectedError):
                self.show(tango.DevState.FAULT, str(error))
            throw(error, origin)

    def last_poll(self, origin: str) -> Poll:
        """The latest poll of a connected board, or a Tango error saying why there is none."""
        poll = self.link.last if self.link is not None else Poll(fault=self.get_status())
        if not poll.connected:
            tango.Except.throw_exception("ERR_DEVICE_NOT_CONNECTED", poll.fault, origin)
        return poll
