"""The one call path of the package: every board command and helper a `Board`, its motors and its
I2C bus call goes through `Connection.call`, which checks that the board is open, makes it the
calling thread's current board (where the library holds several), calls, logs the call and raises
the error of a result other than SUCCESS.

The library serialises its own calls, so no lock is held here: a progress callback may wait for
another thread's call to the same board.
"""
from __future__ import annotations

import ctypes
import logging
import time
from typing import Any, Callable, Optional

from ._library import library
from .errors import CODES, NotConnectedError, check, code_name

LOG = logging.getLogger("kavrilo")


def _shown(argument: Any) -> str:
    """An argument as the command trace shows it: the value an out pointer points to after the call."""
    target = getattr(argument, "_obj", None)  # ctypes.byref(x) keeps x here
    if target is not None:
        return f"&{getattr(target, 'value', '...')}"
    if isinstance(argument, ctypes.Array):
        return f"<{len(argument)} bytes>"
    if isinstance(argument, ctypes._SimpleCData):
        return repr(argument.value)
    return repr(argument)


class Connection:
    """An open board as the library knows it: the contract's one connection (`handle` None), or a
    board of its own opened with kavrilo_board_open (`handle` its pointer)."""

    def __init__(self, serial: str, timeout_ms: int, handle: Optional[int] = None) -> None:
        self.serial = serial
        self.timeout_ms = timeout_ms
        self.handle = handle
        self.closed = False

    def require_open(self) -> None:
        """Raises NotConnectedError once the board was closed."""
        if self.closed:
            raise NotConnectedError(CODES["ERR_DEVICE_CLOSED"], f"board {self.serial} is closed")

    def invoke(self, function: str, *args: Any) -> int:
        """Calls `function` with `args` on this board and returns its result code."""
        self.require_open()
        call: Callable[..., int] = library().require(function)
        started = time.perf_counter()
        if self.handle is None:
            result = call(*args)
        else:
            use = library().require("kavrilo_use_board")
            previous = use(self.handle)
            try:
                result = call(*args)
            finally:
                use(previous)
        if LOG.isEnabledFor(logging.DEBUG):
            LOG.debug("%s %s(%s) -> %s in %.1f ms", self.serial, function, ", ".join(map(_shown, args)),
                      code_name(result) if isinstance(result, int) else repr(result),
                      (time.perf_counter() - started) * 1000)
        return result

    def call(self, function: str, *args: Any, context: str = "", timeout: bool = True) -> None:
        """Calls `function` with `args` (and the board's command timeout last unless `timeout` is
        False), raising the error of a result other than SUCCESS with `context`."""
        arguments = (*args, self.timeout_ms) if timeout else args
        check(self.invoke(function, *arguments), context or function)
