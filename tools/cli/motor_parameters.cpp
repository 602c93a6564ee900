/*
 * Describes motor parameters as table rows that each carry a reader and a writer, so that callers
 * find a row by name and call through its pointers without knowing the register behind it. Small
 * templates bring library calls of differing argument order and value type to that one signature.
 * Where a command carries several fields, the writer reads them all, changes one and sends them
 * all back. Velocities and accelerations are checked against the motor's present limits before
 * they are written. The writers do not consult a row's min and max, so callers must apply them
 * first.
 */
#include "motor_parameters.h"

#include <cctype>

#include "failure.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "motor_limits.h"

namespace kavcli {

namespace {

std::string of(Motor motor) { return " of motor " + std::to_string(motor); }

// One library command reads these three and one writes them, so changing one means sending the
// other two along. `usrs` is the microstep exponent.
struct Divisors {
  std::uint8_t pulseDiv = 0;
  std::uint8_t rampDiv = 0;
  std::uint8_t usrs = 0;
};

Divisors readDivisors(const Options& o, Motor m) {
  Divisors d;
  std::uint8_t status = 0;
  check(getprdivusrs(m, &status, &d.pulseDiv, &d.rampDiv, &d.usrs, o.timeoutMs),
        "reading the divisors" + of(m));
  return d;
}

void writeDivisors(const Options& o, Motor m, const Divisors& d) {
  std::uint8_t status = 0;
  check(setprdivusrs(m, d.pulseDiv, d.rampDiv, d.usrs, &status, o.timeoutMs),
        "setting the divisors" + of(m));
}

// Register readers and writers in the two argument orders the library uses: most getters take
// the status byte before the value, the board configuration getters after it.
template <typename T, std::int32_t (*Get)(Motor, std::uint8_t*, T*, std::uint32_t)>
int readStatusFirst(const Options& o, Motor m, const char* name) {
  std::uint8_t status = 0;
  T value{};
  check(Get(m, &status, &value, o.timeoutMs), std::string("reading ") + name + of(m));
  // The braces let only lossless conversions compile: the 8-bit and 16-bit values used here fit an
  // int, while a 32-bit unsigned T would be rejected.
  return int{value};
}

// The library call is a template argument rather than a parameter, so each instance is a plain
// function whose address fits Parameter::read.
template <std::int32_t (*Get)(Motor, std::uint8_t*, std::uint8_t*, std::uint32_t)>
int readValueFirst(const Options& o, Motor m, const char* name) {
  std::uint8_t status = 0;
  std::uint8_t value = 0;
  check(Get(m, &value, &status, o.timeoutMs), std::string("reading ") + name + of(m));
  return int{value};
}

// The cast keeps only the low bits of a value too large for T: 256 would reach an 8-bit register
// as 0. The range in the parameter's row must therefore fit T.
template <typename T, std::int32_t (*Set)(Motor, T, std::uint8_t*, std::uint32_t)>
void writeValue(const Options& o, Motor m, const char* name, int value) {
  std::uint8_t status = 0;
  check(Set(m, static_cast<T>(value), &status, o.timeoutMs),
        std::string("setting ") + name + of(m));
}

// Velocities and accelerations must fit their 11-bit registers at the motor's divisors.
template <std::int32_t (*Set)(Motor, std::int16_t, std::uint8_t*, std::uint32_t)>
void writeVelocity(const Options& o, Motor m, const char* name, int hz) {
  // The limits are read anew for each write because the divisors may have changed since the last
  // one. The call must also come before the set, as it makes the library convert with the board's
  // divisors.
  requireWithin(name, hz, readMotorLimits(o, m).maxVelocityHz, "Hz", m);
  writeValue<std::int16_t, Set>(o, m, name, hz);
}

void writeMaxVelocity(const Options& o, Motor m, const char* name, int hz) {
  // Only the upper bound is tested here; the lower one is the row's min. The value then goes to
  // the checked library call as an int, without the narrowing cast of writeValue.
  requireWithin(name, hz, readMotorLimits(o, m).maxVelocityHz, "Hz", m);
  std::uint8_t status = 0;
  check(kavrilo_setvmax_checked(m, hz, &status, o.timeoutMs),
        std::string("setting ") + name + of(m));
}

void writeAcceleration(const Options& o, Motor m, const char* name, int hzPerS) {
  requireWithin(name, hzPerS, readMotorLimits(o, m).maxAccelerationHzPerS, "Hz/s", m);
  std::uint8_t status = 0;
  check(kavrilo_setamax_checked(m, hzPerS, &status, o.timeoutMs),
        std::string("setting ") + name + of(m));
}

// The chip holds the microstep resolution as its exponent: 2^usrs microsteps a full step.
int readMicrosteps(const Options& o, Motor m, const char* name) {
  // The mask holds the exponent to 0..7 and so the result to 1..128: an exponent of 4 reads as 16
  // microsteps.
  return 1 << (readValueFirst<getmicrosteps>(o, m, name) & 7);
}

void writeMicrosteps(const Options& o, Motor m, const char* name, int count) {
  // The row's range of 1..128 also admits counts such as 3, which have no exponent; they end here
  // before anything is written. A count of 16 is written as 4.
  const int exponent = microstepExponent(count);
  if (exponent < 0)
    throw Failure(kExitUsage,
                  "microsteps takes 1, 2, 4, 8, 16, 32, 64 or 128, not " + std::to_string(count));
  writeValue<std::uint8_t, setmicrosteps>(o, m, name, exponent);
}

int readPulseDiv(const Options& o, Motor m, const char*) { return readDivisors(o, m).pulseDiv; }
int readRampDiv(const Options& o, Motor m, const char*) { return readDivisors(o, m).rampDiv; }

// Replaces the pulse divisor and keeps the ramp divisor and microsteps as just read. Velocities
// scale with 2^-N, so going from 3 to 4 halves what a velocity register stands for. vmin and vmax
// are checked only when they are written themselves, so set this divisor before them.
void writePulseDiv(const Options& o, Motor m, const char*, int value) {
  Divisors d = readDivisors(o, m);
  d.pulseDiv = static_cast<std::uint8_t>(value);
  writeDivisors(o, m, d);
}

// Works like writePulseDiv for the ramp divisor; amax depends on this one, and is likewise best
// set after it.
void writeRampDiv(const Options& o, Motor m, const char*, int value) {
  Divisors d = readDivisors(o, m);
  d.rampDiv = static_cast<std::uint8_t>(value);
  writeDivisors(o, m, d);
}

// The current register holds the three scales and the threshold together: one changes, the
// rest are written back as they were.
struct CoilCurrents {
  std::uint8_t fast = 0;  // accelerating above the threshold
  std::uint8_t slow = 0;  // accelerating at or below it
  std::uint8_t rest = 0;  // at rest
  std::uint16_t threshold = 0;
};

CoilCurrents readCoilCurrents(const Options& o, Motor m) {
  CoilCurrents c;
  std::uint8_t status = 0;
  check(getcoilcurrent(m, &status, &c.fast, &c.slow, &c.rest, &c.threshold, o.timeoutMs),
        "reading the coil currents" + of(m));
  return c;
}

// The field is chosen at compile time through a member pointer, which gives each of the three
// scales its own function for the table.
template <std::uint8_t CoilCurrents::*Field>
int readCoilCurrent(const Options& o, Motor m, const char*) {
  return readCoilCurrents(o, m).*Field;
}

template <std::uint8_t CoilCurrents::*Field>
void writeCoilCurrent(const Options& o, Motor m, const char*, int value) {
  // The fresh read supplies the fields that stay: setting current_rest to 2 sends the fast and
  // slow scales and the threshold back unchanged.
  CoilCurrents c = readCoilCurrents(o, m);
  c.*Field = static_cast<std::uint8_t>(value);
  std::uint8_t status = 0;
  check(setcoilcurrent(m, c.fast, c.slow, c.rest, c.threshold, &status, o.timeoutMs),
        "setting the coil currents" + of(m));
}

// The rows are filled by position, in the member order of Parameter. The bounds for vmin, vmax and
// amax are those of the 16-bit types; the narrower limit at the present divisors is applied by
// their writers.
const std::vector<Parameter> kParameters = {
    {"vmin", "Hz", "velocity below which the motor stops at once", 0, 32767,
     readStatusFirst<std::int16_t, getvmin>, writeVelocity<setvmin>},
    {"vmax", "Hz", "maximum velocity", 0, 32767, readStatusFirst<std::int16_t, getvmax>,
     writeMaxVelocity},
    {"amax", "Hz/s", "maximum acceleration", 0, 65535, readStatusFirst<std::uint16_t, getamax>,
     writeAcceleration},
    {"mode", "", "ramp mode: 0 ramp (to a target), 1 soft, 2 velocity, 3 hold", 0, 3,
     readValueFirst<getmode>, writeValue<std::uint8_t, setmode>},
    {"microsteps", "", "microsteps a full step: 1, 2, 4, 8, 16, 32, 64 or 128", 1, 128,
     readMicrosteps, writeMicrosteps},
    {"switches", "",
     "reference switch bits: 1 no left stop, 2 no right stop, 4 soft stop, 8 latch on the right", 0,
     15, readValueFirst<getswitchsettings>, writeValue<std::uint8_t, setswitchsettings>},
    {"pulsediv", "", "pulse divisor: velocities scale with 2^-N", 0, 15, readPulseDiv,
     writePulseDiv},
    {"rampdiv", "", "ramp divisor: accelerations scale with 2^-N", 0, 15, readRampDiv,
     writeRampDiv},
    {"reftolerance", "", "reference switch tolerance in microsteps", 0, 4095,
     readStatusFirst<std::uint16_t, getreftolerance>, writeValue<std::uint16_t, setreftolerance>},
};

// Kept apart from kParameters so that listing the motion parameters leaves these out, while
// parameterNamed still finds them.
const std::vector<Parameter> kCoilCurrents = {
    {"current_fast", "", "coil current scale accelerating above the threshold, of 7", 0, 7,
     readCoilCurrent<&CoilCurrents::fast>, writeCoilCurrent<&CoilCurrents::fast>},
    {"current_slow", "", "coil current scale accelerating at or below the threshold, of 7", 0, 7,
     readCoilCurrent<&CoilCurrents::slow>, writeCoilCurrent<&CoilCurrents::slow>},
    {"current_rest", "", "coil current scale at rest, of 7", 0, 7,
     readCoilCurrent<&CoilCurrents::rest>, writeCoilCurrent<&CoilCurrents::rest>},
};

}  // namespace

const std::vector<Parameter>& motorParameters() { return kParameters; }
const std::vector<Parameter>& coilCurrentParameters() { return kCoilCurrents; }

// Searches the motion table first and returns the first match, so a name must be unique across
// both tables. Case matters. The reference stays good for the whole run, since it points into a
// constant table.
const Parameter& parameterNamed(const std::string& name) {
  for (const auto* table : {&kParameters, &kCoilCurrents})
    for (const auto& p : *table)
      if (name == p.name) return p;
  throw Failure(kExitUsage, "unknown parameter " + name);  // the argument check lists them
}

std::string keyOf(const Parameter& p) {
  std::string unit = p.unit;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold.
  for (auto& c : unit)
    c = c == '/' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "Hz/s" has become "hz_s" by now and is spelled out, giving "amax_hz_per_s"; "Hz" gives
  // "vmax_hz"; a row without a unit, such as pulsediv, keeps its bare name.
  return unit.empty() ? p.name : std::string(p.name) + "_" + (unit == "hz_s" ? "hz_per_s" : unit);
}

}  // namespace kavcli
