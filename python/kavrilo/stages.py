"""Axes in the user's units: the stage profile (a TOML file naming each axis's board, motor, unit,
scale, soft limits, speed and acceleration), the conversions between the axis's units and the
board's microsteps, Hz and Hz/s, and an `Axis` that moves a motor in those units.

The profile is the one the kavrilo tool reads: ``--profile FILE``, else ``$KAVRILO_PROFILE``,
else ``$XDG_CONFIG_HOME/kavrilo/stages.toml``::

    [[axis]]
    name = "focus"          # what the tool and the package call it
    board = "SIM0001"       # the board's serial
    motor = 0
    unit = "mm"             # mm, um, deg, rev or steps
    steps_per_unit = 3200   # microsteps per unit
    offset = 0.0            # user = sign * steps / steps_per_unit + offset
    sign = 1
    limits = [-5.0, 40.0]   # soft limits, user units
    velocity = 2.0          # units/s, becomes v_max
    acceleration = 10.0     # units/s^2, becomes a_max

    profile = kavrilo.load_profile()
    with kavrilo.Board(profile.axis("focus").board) as board:
        focus = kavrilo.Axis(board, profile.axis("focus"))
        focus.move_to(12.35)
"""
from __future__ import annotations

import ctypes
import math
import os
import re
import tomllib
from dataclasses import dataclass, field
from enum import Enum
from pathlib import Path
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Tuple

from ._library import library
from .errors import CODES, KavriloValueError, MoveInterruptedError

if TYPE_CHECKING:  # pragma: no cover
    from .board import Board

POSITION_STEPS_MAX = 8388607
POSITION_STEPS_MIN = -8388607
UNITS = ("mm", "um", "deg", "rev", "steps")
_MAX_PROFILE_BYTES = 1 << 20
# The board's defaults, with which a profile's rates are checked before a board is open.
DEFAULT_CLOCK_HZ = 12000000
DEFAULT_PULSE_DIV = 5
DEFAULT_RAMP_DIV = 5


class AxisValueError(KavriloValueError):
    """A value refused before anything was sent: a target beyond a soft limit or the board's
    positions, a rate the registers cannot hold, an axis the profile does not name."""

    def __init__(self, message: str) -> None:
        self.code = CODES["KAVRILO_ERR_OUT_OF_RANGE"]
        self.name = "KAVRILO_ERR_OUT_OF_RANGE"
        self.sentence = message
        self.context = ""
        Exception.__init__(self, message)


def _nearest_even(x: float) -> float:
    """x rounded to the nearest integer, a tie to the even one (as the library rounds)."""
    return float(round(x))


@dataclass(frozen=True)
class AxisScale:
    """user = sign * steps / steps_per_unit + offset."""

    steps_per_unit: float = 1.0
    offset: float = 0.0
    sign: int = 1

    def steps_of(self, user: float) -> Optional[int]:
        """The nearest microstep of a user position (a tie to the even step); None when it is
        not finite or beyond what the position registers hold."""
        steps = _nearest_even((user - self.offset) * self.steps_per_unit * self.sign) if math.isfinite(user) else math.nan
        if not math.isfinite(steps) or steps > POSITION_STEPS_MAX or steps < POSITION_STEPS_MIN:
            return None
        return int(steps)

    def user_of(self, steps: int) -> float:
        """The user position of a microstep."""
        return self.sign * (steps / self.steps_per_unit) + self.offset

    def limit_step_of(self, limit: float, upper: bool) -> Optional[int]:
        """The microstep a move to a soft limit ends at: the nearest one that does not lie beyond
        it (not above an `upper` limit, not below a lower one); None beyond the registers."""
        steps = self.steps_of(limit)
        if steps is None:
            return None
        reached = self.user_of(steps)
        if (reached <= limit) if upper else (reached >= limit):
            return steps
        inside = steps + (-self.sign if upper else self.sign)   # one step back inside
        return inside if POSITION_STEPS_MIN <= inside <= POSITION_STEPS_MAX else None

    def step_rate_of(self, units_per_second: float) -> float:
        """units/s -> Hz (or units/s^2 -> Hz/s): rates have no sign and no offset."""
        return units_per_second * self.steps_per_unit

    def unit_rate_of(self, steps_per_second: float) -> float:
        """Hz -> units/s (or Hz/s -> units/s^2)."""
        return steps_per_second / self.steps_per_unit


class RateKind(Enum):
    VELOCITY = "velocity"
    ACCELERATION = "acceleration"


@dataclass(frozen=True)
class RateOnBoard:
    """What the board runs of an asked rate."""

    asked_hz: int          # the asked rate in whole Hz (Hz/s)
    register: int          # the register value it becomes
    actual_hz: int         # the rate that register value stands for
    actual: float          # the same in units/s (units/s^2)
    error: float           # actual minus the asked value


def rate_limits(pulse_div: int = DEFAULT_PULSE_DIV, ramp_div: int = DEFAULT_RAMP_DIV) -> Tuple[int, int]:
    """The largest v_max (Hz) and a_max (Hz/s) the registers hold at these divisors, as the
    checked setters take them (kavrilo_limits_at)."""
    velocity, acceleration = ctypes.c_int32(), ctypes.c_int32()
    code = library().require("kavrilo_limits_at")(pulse_div, ramp_div, ctypes.byref(velocity), ctypes.byref(acceleration))
    if code != 0:
        raise AxisValueError(f"the divisors must be 0 to 15, not {pulse_div} and {ramp_div}")
    return velocity.value, acceleration.value


def _register_of(kind: RateKind, hz: int, pulse_div: int, ramp_div: int) -> int:
    lib = library()
    if kind is RateKind.VELOCITY:
        return int(lib.vmax_calc(hz, DEFAULT_CLOCK_HZ, pulse_div))
    return int(lib.amax_calc(hz, DEFAULT_CLOCK_HZ, pulse_div, ramp_div))


def _rate_of(kind: RateKind, value: int, pulse_div: int, ramp_div: int) -> int:
    lib = library()
    if kind is RateKind.VELOCITY:
        return int(lib.rhz_calc(value, DEFAULT_CLOCK_HZ, pulse_div))
    return int(lib.drhz_calc(value, DEFAULT_CLOCK_HZ, pulse_div, ramp_div))


def rate_on_board(kind: RateKind, scale: AxisScale, units: float, pulse_div: int = DEFAULT_PULSE_DIV,
                  ramp_div: int = DEFAULT_RAMP_DIV) -> RateOnBoard:
    """The rate the board runs for `units` (units/s, or units/s^2 for an acceleration). Raises
    KavriloValueError, saying the number and the limit, when it is not above 0, beyond what the
    11-bit register holds at these divisors, or below its smallest step."""
    unit = "Hz" if kind is RateKind.VELOCITY else "Hz/s"
    if not math.isfinite(units) or not units > 0:
        raise AxisValueError(f"the {kind.value} must be a number above 0, not {units}")
    hz = _nearest_even(scale.step_rate_of(units))
    largest = rate_limits(pulse_div, ramp_div)[0 if kind is RateKind.VELOCITY else 1]
    if not hz <= largest:
        raise AxisValueError(f"the {kind.value} {units:g} is {hz:.0f} {unit} at this scale; the board's register "
                                f"holds at most {largest} {unit}")
    register = _register_of(kind, int(hz), pulse_div, ramp_div)
    if register <= 0:
        raise AxisValueError(f"the {kind.value} {units:g} is below the smallest rate the board runs at this scale "
                                f"({_rate_of(kind, 1, pulse_div, ramp_div)} {unit})")
    actual_hz = _rate_of(kind, register, pulse_div, ramp_div)
    actual = scale.unit_rate_of(actual_hz)
    return RateOnBoard(int(hz), register, actual_hz, actual, actual - units)


@dataclass(frozen=True)
class SoftLimits:
    lower: float
    upper: float


@dataclass(frozen=True)
class AxisProfile:
    """One axis of a stage profile."""

    name: str
    board: str
    motor: int
    unit: str
    scale: AxisScale
    limits: Optional[SoftLimits] = None
    velocity: Optional[float] = None        # units/s: v_max
    acceleration: Optional[float] = None    # units/s^2: a_max
    homing: Dict[str, Any] = field(default_factory=dict)
    currents: Dict[str, int] = field(default_factory=dict)
    line: int = 0


@dataclass(frozen=True)
class ProfileIssue:
    line: int          # 0: the file as a whole
    field: str         # "axis[2].velocity"
    message: str


class ProfileError(AxisValueError):
    """A stage profile with faults: every one, by file, line and field, in `issues`."""

    def __init__(self, path: str, issues: List[ProfileIssue]) -> None:
        self.path = path
        self.issues = issues
        super().__init__("\n".join(describe_issue(path, issue) for issue in issues))


def describe_issue(path: str, issue: ProfileIssue) -> str:
    """"FILE:LINE: FIELD: MESSAGE", as the kavrilo tool says it."""
    where = f"{path}:{issue.line}" if issue.line > 0 else path
    return f"{where}: {issue.field + ': ' if issue.field else ''}{issue.message}"


@dataclass
class StageProfile:
    path: str
    axes: List[AxisProfile]

    def axis(self, name: str) -> AxisProfile:
        """The axis named `name`; KavriloValueError when the profile holds none."""
        for axis in self.axes:
            if axis.name == name:
                return axis
        raise AxisValueError(f"no axis {name!r} in {self.path}: it names {', '.join(a.name for a in self.axes)}")


def profile_path(given: Optional[str] = None) -> Optional[str]:
    """The given path, else $KAVRILO_PROFILE, else $XDG_CONFIG_HOME/kavrilo/stages.toml
    (XDG_CONFIG_HOME defaulting to ~/.config)."""
    if given:
        return str(given)
    if os.environ.get("KAVRILO_PROFILE"):
        return os.environ["KAVRILO_PROFILE"]
    config = os.environ.get("XDG_CONFIG_HOME") or (os.path.join(os.path.expanduser("~"), ".config") if os.environ.get("HOME") else "")
    return os.path.join(config, "kavrilo", "stages.toml") if config else None


_AXIS_KEYS = ("name", "board", "motor", "unit", "steps_per_unit", "offset", "sign", "limits", "velocity",
              "acceleration", "homing", "currents")
_HEADER = re.compile(r"^\s*\[\[\s*axis\s*\]\]")
_KEY = re.compile(r"^\s*([A-Za-z0-9_-]+)\s*=")
_TABLE = re.compile(r"^\s*\[")


class _Lines:
    """The lines of the axis tables' headers and keys: tomllib keeps no positions, so they are
    found in the text (keys of inline tables share their table's line)."""

    def __init__(self, text: str) -> None:
        self.headers: List[int] = []
        self.keys: List[Dict[str, int]] = []
        self.top: Dict[str, int] = {}
        in_axis = False
        for number, line in enumerate(text.splitlines(), start=1):
            if _HEADER.match(line):
                self.headers.append(number)
                self.keys.append({})
                in_axis = True
            elif _TABLE.match(line):
                in_axis = False
                key = line.strip().strip("[]").strip()
                self.top.setdefault(key.split(".")[0], number)
            elif (match := _KEY.match(line)):
                (self.keys[-1] if in_axis and self.keys else self.top).setdefault(match.group(1), number)

    def of(self, index: int, key: str = "") -> int:
        if index >= len(self.headers):
            return 0
        return self.keys[index].get(key, self.headers[index]) if key else self.headers[index]


def _type_name(value: Any) -> str:
    if isinstance(value, bool):
        return "true or false"
    if isinstance(value, str):
        return "text"
    if isinstance(value, int):
        return "an integer"
    if isinstance(value, float):
        return "a number"
    if isinstance(value, list):
        return "a list"
    if isinstance(value, dict):
        return "a table"
    return "a date or time"


class _AxisReader:
    def __init__(self, table: Dict[str, Any], index: int, lines: _Lines, issues: List[ProfileIssue]) -> None:
        self.table, self.index, self.lines, self.issues = table, index, lines, issues
        self.prefix = f"axis[{index}]"

    def fault(self, key: str, message: str, line_key: Optional[str] = None) -> None:
        self.issues.append(ProfileIssue(self.lines.of(self.index, line_key if line_key is not None else key.split(".")[0].split("[")[0]),
                                        f"{self.prefix}.{key}", message))

    def number(self, key: str, value: Any, line_key: Optional[str] = None) -> Optional[float]:
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            self.fault(key, f"wants a number, not {_type_name(value)}", line_key)
            return None
        if not math.isfinite(value):
            self.fault(key, "must be a finite number", line_key)
            return None
        return float(value)

    def integer(self, key: str, value: Any, low: int, high: int, line_key: Optional[str] = None) -> Optional[int]:
        if isinstance(value, bool) or not isinstance(value, int):
            self.fault(key, f"wants an integer, not {_type_name(value)}", line_key)
            return None
        if value < low or value > high:
            self.fault(key, f"must be {low} to {high}, not {value}", line_key)
            return None
        return value

    def text(self, key: str) -> Optional[str]:
        value = self.table.get(key)
        if value is None:
            self.fault(key, "is missing", "")
            return None
        if not isinstance(value, str):
            self.fault(key, f"wants text, not {_type_name(value)}")
            return None
        return value

    def rate(self, key: str, value: Any, kind: RateKind, scale: Optional[AxisScale], line_key: Optional[str] = None) -> Optional[float]:
        number = self.number(key, value, line_key)
        if number is None or scale is None:
            return number
        try:
            rate_on_board(kind, scale, number)
        except AxisValueError as error:
            message = str(error)
            self.fault(key, message[message.index(" is ") + 1:] if " is " in message else message, line_key)
            return None
        return number

    def read(self) -> Optional[AxisProfile]:
        t = self.table
        for key in t:
            if key not in _AXIS_KEYS:
                self.fault(key, f"unknown key (known: {', '.join(_AXIS_KEYS)})")
        name = self.text("name")
        if name is not None:
            if name[:1].isdigit():
                self.fault("name", f"'{name}' reads as a motor number; start the name with a letter")
            elif not re.fullmatch(r"[A-Za-z][A-Za-z0-9_.-]*", name):
                self.fault("name", f"'{name}' must start with a letter and hold only letters, digits, _, - and .")
        board = self.text("board")
        if board == "":
            self.fault("board", "wants the board's serial number")
        motor = self.integer("motor", t["motor"], 0, 2) if "motor" in t else None
        if "motor" not in t:
            self.fault("motor", "is missing", "")
        unit = self.text("unit")
        if unit is not None and unit not in UNITS:
            self.fault("unit", f"'{unit}' is not a unit the tool knows (mm, um, deg, rev or steps)")
        steps_per_unit = None
        if "steps_per_unit" not in t:
            self.fault("steps_per_unit", "is missing", "")
        else:
            steps_per_unit = self.number("steps_per_unit", t["steps_per_unit"])
            if steps_per_unit is not None and not steps_per_unit > 0:
                self.fault("steps_per_unit", "must be above 0")
                steps_per_unit = None
        offset = self.number("offset", t["offset"]) if "offset" in t else 0.0
        sign = self.integer("sign", t["sign"], -1, 1) if "sign" in t else 1
        if sign == 0:
            self.fault("sign", "must be 1 or -1")
        scale = AxisScale(steps_per_unit, offset or 0.0, sign or 1) if steps_per_unit else None
        limits = self.limits(scale)
        velocity = self.rate("velocity", t["velocity"], RateKind.VELOCITY, scale) if "velocity" in t else None
        acceleration = self.rate("acceleration", t["acceleration"], RateKind.ACCELERATION, scale) if "acceleration" in t else None
        homing = self.homing(scale)
        currents = self.currents()
        if None in (name, board, motor, unit, scale) or not board:
            return None
        assert name is not None and board is not None and motor is not None and unit is not None and scale is not None
        return AxisProfile(name, board, motor, unit, scale, limits, velocity, acceleration, homing, currents,
                           self.lines.of(self.index))

    def limits(self, scale: Optional[AxisScale]) -> Optional[SoftLimits]:
        if "limits" not in self.table:
            return None
        pair = self.table["limits"]
        if not isinstance(pair, list) or len(pair) != 2:
            self.fault("limits", "wants two numbers, [lower, upper]")
            return None
        lower = self.number("limits[0]", pair[0], "limits")
        upper = self.number("limits[1]", pair[1], "limits")
        if lower is None or upper is None:
            return None
        if not lower < upper:
            self.fault("limits", "the lower limit must lie below the upper one")
            return None
        if scale is not None and (scale.steps_of(lower) is None or scale.steps_of(upper) is None):
            self.fault("limits", f"lie beyond the board's positions ({POSITION_STEPS_MIN} to {POSITION_STEPS_MAX} steps) "
                                 "at this scale")
            return None
        return SoftLimits(lower, upper)

    def sub_table(self, key: str, known: Tuple[str, ...]) -> Dict[str, Any]:
        value = self.table.get(key)
        if value is None:
            return {}
        if not isinstance(value, dict):
            self.fault(key, f"wants a table, not {_type_name(value)}")
            return {}
        for sub in value:
            if sub not in known:
                self.fault(f"{key}.{sub}", f"unknown key (known: {', '.join(known)})", key)
        return value

    def homing(self, scale: Optional[AxisScale]) -> Dict[str, Any]:
        table = self.sub_table("homing", ("direction", "velocity", "back_off"))
        homing: Dict[str, Any] = {}
        if "direction" in table:
            if table["direction"] not in ("left", "right"):
                self.fault("homing.direction", 'must be "left" or "right"', "homing")
            else:
                homing["direction"] = table["direction"]
        if "velocity" in table:
            velocity = self.rate("homing.velocity", table["velocity"], RateKind.VELOCITY, scale, "homing")
            if velocity is not None:
                homing["velocity"] = velocity
        if "back_off" in table:
            back_off = self.number("homing.back_off", table["back_off"], "homing")
            if back_off is not None and back_off < 0:
                self.fault("homing.back_off", "must be 0 or more", "homing")
            elif back_off is not None:
                homing["back_off"] = back_off
        return homing

    def currents(self) -> Dict[str, int]:
        table = self.sub_table("currents", ("agtat", "aleat", "v0"))
        currents: Dict[str, int] = {}
        for key in ("agtat", "aleat", "v0"):
            if key in table:
                value = self.integer(f"currents.{key}", table[key], 0, 7, "currents")
                if value is not None:
                    currents[key] = value
        return currents


def parse_profile(text: str, path: str = "stages.toml") -> StageProfile:
    """Reads and checks a profile's text; raises ProfileError naming every fault by line and
    field, as 'kavrilo profile check' does."""
    issues: List[ProfileIssue] = []
    try:
        document = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        match = re.search(r"line (\d+)", str(error))
        raise ProfileError(path, [ProfileIssue(int(match.group(1)) if match else 0, "", str(error))]) from None
    lines = _Lines(text)
    for key in document:
        if key != "axis":
            issues.append(ProfileIssue(lines.top.get(key, 0), key, "unknown key (a profile holds [[axis]] tables only)"))
    tables = document.get("axis")
    if tables is not None and (not isinstance(tables, list) or not all(isinstance(t, dict) for t in tables)):
        raise ProfileError(path, issues + [ProfileIssue(lines.top.get("axis", 0), "axis", "wants [[axis]] tables")])
    if not tables:
        raise ProfileError(path, issues + [ProfileIssue(0, "", "names no axis: add an [[axis]] table")])
    axes: List[AxisProfile] = []
    by_name: Dict[str, AxisProfile] = {}
    by_motor: Dict[Tuple[str, int], AxisProfile] = {}
    for index, table in enumerate(tables):
        axis = _AxisReader(table, index, lines, issues).read()
        if axis is None:
            continue
        if axis.name in by_name:
            issues.append(ProfileIssue(axis.line, f"axis[{index}].name",
                                       f"'{axis.name}' names the axis of line {by_name[axis.name].line} already"))
        by_name.setdefault(axis.name, axis)
        if (axis.board, axis.motor) in by_motor:
            issues.append(ProfileIssue(axis.line, f"axis[{index}].motor",
                                       f"motor {axis.motor} of board {axis.board} is the axis "
                                       f"'{by_motor[(axis.board, axis.motor)].name}' already"))
        by_motor.setdefault((axis.board, axis.motor), axis)
        axes.append(axis)
    if issues:
        raise ProfileError(path, sorted(issues, key=lambda issue: issue.line))
    return StageProfile(path, axes)


def load_profile(path: Optional[str] = None) -> StageProfile:
    """Reads and checks the profile at `path` (else $KAVRILO_PROFILE, else the default place)."""
    where = profile_path(path)
    if where is None:
        raise AxisValueError("no stage profile named: give a path or set KAVRILO_PROFILE")
    file = Path(where)
    if not file.is_file():
        raise ProfileError(where, [ProfileIssue(0, "", "is not a file" if file.exists() else "does not exist")])
    with file.open("rb") as stream:
        data = stream.read(_MAX_PROFILE_BYTES + 1)
    if len(data) > _MAX_PROFILE_BYTES:
        raise ProfileError(where, [ProfileIssue(0, "", "is larger than 1 MiB: not a stage profile")])
    return parse_profile(data.decode("utf-8", "replace"), where)


# Which motors of a board have a known position since the board last appeared: the marks the
# kavrilo tool keeps too, one line per board: serial, appearance, and "1"/"0" for each motor.
def _marks_path() -> Optional[Path]:
    state = os.environ.get("XDG_STATE_HOME")
    if state:
        return Path(state) / "kavrilo" / "referenced"
    if os.environ.get("HOME"):
        return Path(os.path.expanduser("~")) / ".local" / "state" / "kavrilo" / "referenced"
    return None


def device_appearance(path: str) -> str:
    """Which appearance of a board's device node or socket `path` is (it is made anew each time
    the board appears); "" when it cannot be told."""
    try:
        st = os.stat(path)
    except OSError:
        return ""
    return f"{st.st_dev}:{st.st_ino}:{st.st_ctime_ns // 10**9}.{st.st_ctime_ns % 10**9}"


def _read_marks() -> List[List[str]]:
    path = _marks_path()
    if path is None:
        return []
    try:
        text = path.read_bytes()[:_MAX_PROFILE_BYTES].decode("utf-8", "replace")
    except OSError:
        return []
    return [fields for fields in (line.split("\t") for line in text.splitlines()) if len(fields) == 3 and len(fields[2]) == 3]


def referenced_motors(serial: str, appearance: str) -> Tuple[bool, bool, bool]:
    """The marks of the board `serial` at `appearance`: none for another appearance."""
    for board, seen, marks in _read_marks():
        if appearance and board == serial and seen == appearance:
            return (marks[0] == "1", marks[1] == "1", marks[2] == "1")
    return (False, False, False)


def mark_referenced(serial: str, appearance: str, motor: int, referenced: bool = True) -> None:
    """Marks `motor` of the board as referenced (or not); a file that cannot be written leaves it
    unreferenced."""
    path = _marks_path()
    if path is None or not appearance or not serial:
        return
    marks = list(referenced_motors(serial, appearance))
    marks[motor] = referenced
    lines = [fields for fields in _read_marks() if fields[0] != serial]
    lines.append([serial, appearance, "".join("1" if m else "0" for m in marks)])
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        temporary = path.with_name(path.name + ".tmp")
        temporary.write_text("".join("\t".join(fields) + "\n" for fields in lines))
        temporary.replace(path)
    except OSError:
        pass


def homing_on_board(axis: AxisProfile) -> Dict[str, Any]:
    """The homing settings the profile gives an axis, as Motor.home takes them: `direction`,
    `velocity` in Hz and `back_off` in microsteps (the profile's are in the axis's units)."""
    homing = axis.homing
    given: Dict[str, Any] = {}
    if "direction" in homing:
        given["direction"] = homing["direction"]
    if "velocity" in homing:
        given["velocity"] = rate_on_board(RateKind.VELOCITY, axis.scale, homing["velocity"]).asked_hz
    if "back_off" in homing:
        given["back_off"] = abs(int(round(homing["back_off"] * axis.scale.steps_per_unit)))
    return given


class Axis:
    """A motor of an open board as the stage profile names it: positions in the axis's units,
    moves within its soft limits at its speed and acceleration.

    A soft limit trusts the motor's position only once it is referenced (homed, or given a
    position, since the board last appeared); `trust_unreferenced` overrides that."""

    def __init__(self, board: "Board", profile: AxisProfile, *, trust_unreferenced: bool = False) -> None:
        if board.serial != profile.board:
            raise AxisValueError(f"axis {profile.name} is on board {profile.board}, not on {board.serial}")
        self.board = board
        self.profile = profile
        self.motor = board.motor(profile.motor)
        self.trust_unreferenced = trust_unreferenced

    def __repr__(self) -> str:
        return f"<kavrilo.Axis {self.profile.name}: motor {self.profile.motor} of {self.board.serial}, {self.profile.unit}>"

    @property
    def name(self) -> str:
        """What the profile calls the axis."""
        return self.profile.name

    @property
    def unit(self) -> str:
        """mm, um, deg, rev or steps."""
        return self.profile.unit

    @property
    def position(self) -> float:
        """Where the axis is, in its units."""
        return self.profile.scale.user_of(self.motor.position)

    @property
    def target(self) -> float:
        """Where the axis is going, in its units."""
        return self.profile.scale.user_of(self.motor.target)

    def _appearance(self) -> str:
        return device_appearance(self.board.info.path) if self.board.info.path else ""

    @property
    def referenced(self) -> bool:
        """Whether the motor's position is known since the board appeared."""
        return referenced_motors(self.board.serial, self._appearance())[self.profile.motor]

    def define_position(self, value: float) -> None:
        """Gives the motor at rest the position `value` (units) without moving it, and marks it
        referenced."""
        self.motor.set_position(self._steps(value))
        mark_referenced(self.board.serial, self._appearance(), self.profile.motor)

    def home(self, **options: Any) -> float:
        """A homing run of the motor (Motor.home's options, the profile's homing settings as
        defaults); marks the motor referenced and returns where it ends, in units."""
        for key, value in homing_on_board(self.profile).items():
            options.setdefault(key, value)
        steps = self.motor.home(**options)
        mark_referenced(self.board.serial, self._appearance(), self.profile.motor)
        return self.profile.scale.user_of(steps)

    def _steps(self, value: float) -> int:
        steps = self.profile.scale.steps_of(value)
        if steps is None:
            raise AxisValueError(f"axis {self.name}: {value:g} {self.unit} lies beyond the board's positions "
                                    f"({POSITION_STEPS_MIN} to {POSITION_STEPS_MAX} steps)")
        return steps

    def target_steps(self, value: float) -> int:
        """The microstep of `value`, checked against the soft limits (KavriloValueError naming the
        limit when it lies beyond one, or when the position is not referenced)."""
        steps = self._steps(value)
        limits = self.profile.limits
        if limits is None:
            return steps
        self._require_referenced()
        reached = self.profile.scale.user_of(steps)
        if not limits.lower <= reached <= limits.upper:
            limit = limits.lower if reached < limits.lower else limits.upper
            raise AxisValueError(f"axis {self.name}: {reached:.10g} {self.unit} lies beyond the soft limit "
                                    f"{limit:g} {self.unit} (limits {limits.lower:g} to {limits.upper:g} {self.unit}); "
                                    "nothing was moved")
        return steps

    def _require_referenced(self) -> None:
        if not self.trust_unreferenced and not self.referenced:
            raise AxisValueError(f"the position of axis {self.name} is not referenced since the board appeared, so "
                                    f"its soft limits cannot be trusted: home() it or define_position(), or give "
                                    f"trust_unreferenced=True")

    def _apply_rates(self) -> None:
        if self.profile.velocity is not None:
            self.motor.v_max = rate_on_board(RateKind.VELOCITY, self.profile.scale, self.profile.velocity).asked_hz
        if self.profile.acceleration is not None:
            self.motor.a_max = rate_on_board(RateKind.ACCELERATION, self.profile.scale, self.profile.acceleration).asked_hz

    def move_to(self, value: float, *, wait: bool = True, timeout: Optional[float] = None) -> float:
        """Moves to `value` (units) within the soft limits, at the profile's speed and
        acceleration; with `wait`, returns where the axis stands once it arrived."""
        steps = self.target_steps(value)
        self._apply_rates()
        reached = self.motor.move_to(steps, wait=wait, timeout=timeout)
        return self.profile.scale.user_of(reached)

    def move_by(self, distance: float, *, wait: bool = True, timeout: Optional[float] = None) -> float:
        """Moves by `distance` (units) from where the axis is."""
        return self.move_to(self.position + distance, wait=wait, timeout=timeout)

    def jog(self, speed: float, *, wait: bool = False, timeout: Optional[float] = None) -> float:
        """Runs the axis at `speed` units/s (negative toward falling values) and returns the speed
        it runs at.

        An axis with soft limits runs as a move to the limit ahead at that speed, so that the board
        stops it there by itself, also when this program is gone; it is refused at or beyond that
        limit, and while its position is not referenced. Its v_max is the jog's speed meanwhile:
        with `wait` the jog is followed until the axis stands (at the limit, or after `stop()` from
        another thread) and the motor gets its own v_max back; without, it keeps the jog's speed.
        An axis without soft limits jogs in velocity mode until `stop()`, within its v_max."""
        if not isinstance(speed, (int, float)) or not math.isfinite(speed) or speed == 0:
            raise AxisValueError(f"axis {self.name}: the jog's speed must be a number of {self.unit}/s other than 0, "
                                 f"not {speed!r}")
        scale = self.profile.scale
        hz = rate_on_board(RateKind.VELOCITY, scale, abs(speed)).asked_hz
        steps_direction = (1 if speed > 0 else -1) * scale.sign
        limits = self.profile.limits
        if limits is None:
            return scale.sign * scale.unit_rate_of(self.motor.jog(steps_direction * hz))
        self._require_referenced()
        limit = limits.upper if speed > 0 else limits.lower
        target = scale.limit_step_of(limit, upper=speed > 0)
        assert target is not None   # the profile's check: its limits lie within the registers
        position = self.motor.position
        if (target - position) * steps_direction <= 0:
            raise AxisValueError(f"axis {self.name} stands at or beyond the soft limit {limit:g} {self.unit}: it cannot "
                                 "jog further that way; nothing was moved")
        own = self.motor.v_max
        self.motor.v_max = hz
        try:
            self.motor.move_to(target, wait=False)
            if wait:
                self.motor.wait(timeout)
        except MoveInterruptedError:
            pass   # stopped short of the limit: it stands where it braked
        finally:
            if wait:
                self.motor.v_max = own
        return speed

    def stop(self, *, wait: bool = False) -> float:
        """Brakes the axis (Motor.stop) and returns where it comes to rest, in its units."""
        return self.profile.scale.user_of(self.motor.stop(wait=wait))


def line_rates(travels: List[int], own_vmax: List[int], own_amax: List[int], pulse_div: int = DEFAULT_PULSE_DIV,
               ramp_div: int = DEFAULT_RAMP_DIV) -> Tuple[List[int], List[int]]:
    """Each motor's v_max (Hz) and a_max (Hz/s) for a straight line (kavrilo_line_rates): its
    share of the longest travel's, within its own, chosen so that the motors arrive together."""
    count = len(travels)
    array = ctypes.c_int32 * max(count, 1)
    vmax, amax = array(), array()
    code = library().require("kavrilo_line_rates")(count, array(*travels), array(*own_vmax), array(*own_amax),
                                                   pulse_div, ramp_div, vmax, amax)
    if code != 0:
        raise AxisValueError("the straight line cannot be run: every travelling motor needs a v_max and an a_max "
                             "above 0, and 1 to 3 motors take part")
    return list(vmax[:count]), list(amax[:count])


def move_linear(board: "Board", targets: Dict[Any, float], *, wait: bool = True,
                timeout: Optional[float] = None) -> Dict[Any, float]:
    """Moves several motors together on a straight line and returns where each stands.

    `targets` maps a motor number to a position in microsteps, or an Axis (or the name of an
    axis of the stage profile) to a position in its units, within its soft limits. The motors
    start together (one setxyztarget), each at its share of the line's v_max and a_max, and get
    their own v_max and a_max back when the move ends, however it ends; so `wait` must be true.
    """
    if not wait:
        raise AxisValueError("a straight-line move is followed to give the motors their own v_max and a_max back: "
                             "leave wait=True")
    profile: Optional[StageProfile] = None
    steps: Dict[int, int] = {}
    axes: Dict[int, Any] = {}
    for key, value in targets.items():
        if isinstance(key, str):
            profile = profile or load_profile()
            key = Axis(board, profile.axis(key))
        if isinstance(key, Axis):
            motor, target = key.profile.motor, key.target_steps(value)
        else:
            motor, target = int(key), int(value)
            if not 0 <= motor <= 2:
                raise AxisValueError(f"the motor number must be 0, 1 or 2, not {key!r}")
        if motor in steps:
            raise AxisValueError(f"motor {motor} named twice")
        steps[motor] = target
        axes[motor] = key
    motors = sorted(steps)
    own = [(board.motor(m).v_max, board.motor(m).a_max) for m in motors]
    vmax, amax = line_rates([steps[m] - board.motor(m).position for m in motors], [o[0] for o in own],
                            [o[1] for o in own])
    status = ctypes.c_uint8()
    try:
        for m, v, a in zip(motors, vmax, amax):
            board.call("setvmax", m, v, ctypes.byref(status), context=f"setting v_max of motor {m}")
            board.call("setamax", m, a, ctypes.byref(status), context=f"setting a_max of motor {m}")
        selection = sum(1 << m for m in motors)
        board.call("setxyztarget", selection, steps.get(0, 0), steps.get(1, 0), steps.get(2, 0),
                   ctypes.byref(status), context="setting the targets")
        reached = {m: board.motor(m).wait(timeout) for m in motors}
    finally:
        for m, (v, a) in zip(motors, own):
            board.call("setvmax", m, v, ctypes.byref(status), context=f"setting v_max of motor {m} back")
            board.call("setamax", m, a, ctypes.byref(status), context=f"setting a_max of motor {m} back")
    return {axes[m]: (axes[m].profile.scale.user_of(reached[m]) if isinstance(axes[m], Axis) else reached[m])
            for m in motors}
