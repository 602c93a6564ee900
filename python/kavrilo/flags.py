"""Named values of the board: switch bits, ramp modes, homing modes and states, joystick modes, I2C
master states, board sources and board watch events. Generated from the C headers' macros by
python/tools/generate_declarations.py, so they are the library's own. Do not edit: run the generator.
"""
# fmt: off
import enum


class Switch(enum.IntFlag):
    """A motor's reference switches that are active."""

    RIGHT = 0x1
    LEFT = 0x2


class RefConf(enum.IntFlag):
    """A motor's reference switch configuration (ref_conf)."""

    DISABLE_STOP_LEFT = 0x1
    DISABLE_STOP_RIGHT = 0x2
    SOFT_STOP = 0x4
    LATCH_RIGHT = 0x8


class RampMode(enum.IntEnum):
    """How a motor's ramp generator drives it."""

    RAMP = 0x0
    SOFT = 0x1
    VELOCITY = 0x2
    HOLD = 0x3


class HomingMode(enum.IntFlag):
    """The mode bits of a homing run: direction, and whether to back off."""

    LEFT = 0x0
    RIGHT = 0x1
    BACK_OFF = 0x2


class HomingState(enum.IntEnum):
    """A motor's homing state as the board reports it."""

    IDLE = 0x0
    SEARCHING = 0x1
    STOPPING = 0x2
    BACKING_OFF = 0x3
    HOMED = 0x4
    ABORTED = 0x5
    FAILED = 0x6


class JoystickMode(enum.IntEnum):
    """Which motors the joystick drives."""

    OFF = 0x0
    TWO_AXES = 0x1
    THREE_AXES = 0x2


class Status(enum.IntFlag):
    """Flags of the TMC428 status byte that concern the whole chip."""

    INT = 0x80
    CDGW = 0x40


class I2CState(enum.IntEnum):
    """A state of the board's I2C master (each byte of an I2C status word)."""

    IDLE = 0x0
    STARTED = 0x1
    RESTARTED = 0x2
    STOPPED = 0x3
    ADDR_W_ACK = 0x4
    ADDR_W_ACK_DONE = 0x5
    ADDR_W_NACK = 0x6
    DATA_SENT_ACK = 0x7
    DATA_SENT_NACK = 0x8
    DATA_SENT_ACK_DONE = 0x9
    ADDR_R_ACK = 0xa
    ADDR_R_NACK = 0xb
    DATA_RECEIVED_ACK = 0xc
    DATA_RECEIVED_NACK = 0xd
    DATA_SENT_ACK_TO_READ = 0xe
    ARBITRATION_LOST = 0xf
    TIMEOUT = 0x10
    UNKNOWN_COMMAND = 0x11
    ADDRESS_RESERVED = 0x12


class BoardEventKind(enum.IntEnum):
    """What a board watch event tells."""

    ARRIVED = 0xe0
    REMOVED = 0xe1
    CHANGED = 0xe2


class BoardSource(enum.IntEnum):
    """Where a listed board or a board watch event's board lives."""

    NONE = 0x0
    SIMULATED = 0x1
    HIDRAW = 0x2


__all__ = ['Switch', 'RefConf', 'RampMode', 'HomingMode', 'HomingState', 'JoystickMode', 'Status', 'I2CState', 'BoardEventKind', 'BoardSource']
