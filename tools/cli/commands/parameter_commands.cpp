// params get|set: each motor's motion parameters in physical units. eeprom save|load|defaults:
// the board's parameter store.
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>

#include "arguments.h"
#include "board_session.h"
#include "commands.h"
#include "completion_values.h"
#include "failure.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "motor_limits.h"
#include "motor_readout.h"
#include "output.h"
#include "text_table.h"

namespace kavcli {

namespace {

using Motor = std::uint8_t;

std::string of(Motor motor) { return " of motor " + std::to_string(motor); }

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
  return int{value};
}

template <std::int32_t (*Get)(Motor, std::uint8_t*, std::uint8_t*, std::uint32_t)>
int readValueFirst(const Options& o, Motor m, const char* name) {
  std::uint8_t status = 0;
  std::uint8_t value = 0;
  check(Get(m, &value, &status, o.timeoutMs), std::string("reading ") + name + of(m));
  return int{value};
}

template <typename T, std::int32_t (*Set)(Motor, T, std::uint8_t*, std::uint32_t)>
void writeValue(const Options& o, Motor m, const char* name, int value) {
  std::uint8_t status = 0;
  check(Set(m, static_cast<T>(value), &status, o.timeoutMs),
        std::string("setting ") + name + of(m));
}

// Velocities and accelerations must fit their 11-bit registers at the motor's divisors.
template <std::int32_t (*Set)(Motor, std::int16_t, std::uint8_t*, std::uint32_t)>
void writeVelocity(const Options& o, Motor m, const char* name, int hz) {
  requireWithin(name, hz, readMotorLimits(o, m).maxVelocityHz, "Hz", m);
  writeValue<std::int16_t, Set>(o, m, name, hz);
}

void writeMaxVelocity(const Options& o, Motor m, const char* name, int hz) {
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
  return 1 << (readValueFirst<getmicrosteps>(o, m, name) & 7);
}

void writeMicrosteps(const Options& o, Motor m, const char* name, int count) {
  const int exponent = microstepExponent(count);
  if (exponent < 0)
    throw Failure(kExitUsage,
                  "microsteps takes 1, 2, 4, 8, 16, 32, 64 or 128, not " + std::to_string(count));
  writeValue<std::uint8_t, setmicrosteps>(o, m, name, exponent);
}

int readPulseDiv(const Options& o, Motor m, const char*) { return readDivisors(o, m).pulseDiv; }
int readRampDiv(const Options& o, Motor m, const char*) { return readDivisors(o, m).rampDiv; }

void writePulseDiv(const Options& o, Motor m, const char*, int value) {
  Divisors d = readDivisors(o, m);
  d.pulseDiv = static_cast<std::uint8_t>(value);
  writeDivisors(o, m, d);
}

void writeRampDiv(const Options& o, Motor m, const char*, int value) {
  Divisors d = readDivisors(o, m);
  d.rampDiv = static_cast<std::uint8_t>(value);
  writeDivisors(o, m, d);
}

// One motion parameter of a motor: how it is read and written, and the values it takes.
struct Parameter {
  const char* name;
  const char* unit;  // empty for a plain register field
  const char* about;
  int min;
  int max;
  int (*read)(const Options&, Motor, const char* name);
  void (*write)(const Options&, Motor, const char* name, int value);
};

const Parameter kParameters[] = {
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

const Parameter& parameterNamed(const std::string& name) {
  for (const auto& p : kParameters)
    if (name == p.name) return p;
  throw Failure(kExitUsage, "unknown parameter " + name);  // the argument check lists them
}

std::string keyOf(const Parameter& p) {
  std::string unit = p.unit;
  for (auto& c : unit)
    c = c == '/' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return unit.empty() ? p.name : std::string(p.name) + "_" + (unit == "hz_s" ? "hz_per_s" : unit);
}

struct GetArguments {
  int motor = -1;  // -1: all three
};

void getParameters(const Options& options, const GetArguments& args) {
  BoardSession board(options);
  std::vector<Column> columns{{"motor", true}};
  for (const auto& p : kParameters)
    columns.push_back({std::string(p.name) + (*p.unit ? std::string("/") + p.unit : ""), true});
  Value motors = Value::array();
  std::vector<Row> rows;
  for (int m = 0; m < KAVRILO_MOTOR_COUNT; ++m) {
    if (args.motor >= 0 && m != args.motor) continue;
    Value motor{{"motor", m}};
    Row row{std::to_string(m)};
    for (const auto& p : kParameters) {
      const int value = p.read(options, static_cast<Motor>(m), p.name);
      motor[keyOf(p)] = value;
      row.push_back(std::to_string(value));
    }
    motors.push_back(motor);
    rows.push_back(row);
  }
  emit(options, {{"motors", motors}}, formatTable(columns, rows));
}

struct SetArguments {
  int motor = 0;
  std::string name;
  int value = 0;
};

void setParameter(const Options& options, const SetArguments& args) {
  const Parameter& p = parameterNamed(args.name);
  if (args.value < p.min || args.value > p.max)
    throw Failure(kExitUsage, args.name + " takes " + std::to_string(p.min) + " to " +
                                  std::to_string(p.max) + ", not " + std::to_string(args.value));
  BoardSession board(options);
  const auto motor = static_cast<Motor>(args.motor);
  p.write(options, motor, p.name, args.value);
  const int now = p.read(options, motor, p.name);
  emit(options,
       {{"action", "params_set"}, {"motor", args.motor}, {"name", p.name}, {keyOf(p), now}},
       "motor " + std::to_string(args.motor) + " " + p.name + " = " + std::to_string(now) +
           (*p.unit ? " " : "") + p.unit + "\n");
}

std::string parameterHelp() {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& p : kParameters)
    fields.emplace_back(p.name, std::string(p.about) + (*p.unit ? std::string(", ") + p.unit : ""));
  return "Parameters:\n" + formatFields(fields);
}

void addParams(CLI::App& tool, const Options& options) {
  CLI::App* params = tool.add_subcommand("params", "Read or set the motors' motion parameters");
  params->require_subcommand(1);
  params->footer(parameterHelp());

  auto getArgs = std::make_shared<GetArguments>();
  CLI::App* get = params->add_subcommand("get", "Show the parameters of one motor or all three");
  offerValues(
      get,
      get->add_option("MOTOR", getArgs->motor, "motor number: 0, 1 or 2 (all three if left out)")
          ->transform(decimalOrHex())
          ->check(CLI::Range(0, 2)),
      kMotorWords);
  get->callback([&options, getArgs] { getParameters(options, *getArgs); });

  auto setArgs = std::make_shared<SetArguments>();
  std::vector<std::string> names;
  for (const auto& p : kParameters) names.emplace_back(p.name);
  CLI::App* set = params->add_subcommand("set", "Set one parameter of a motor");
  addMotorArgument(set, setArgs->motor);
  std::string nameWords;
  for (const auto& name : names) nameWords += (nameWords.empty() ? "" : " ") + name;
  offerValues(set,
              set->add_option("NAME", setArgs->name, "parameter name (see 'kavrilo params --help')")
                  ->required()
                  ->check(CLI::IsMember(names)),
              nameWords);
  set->add_option("VALUE", setArgs->value, "new value, in the parameter's unit")
      ->required()
      ->transform(decimalOrHex());
  set->footer(parameterHelp());
  set->callback([&options, setArgs] { setParameter(options, *setArgs); });
}

struct EepromArguments {
  int value = 0;
};

// One EEPROM command on the chosen board, and the line that says it was done.
void onBoard(const Options& options, const std::string& what, const char* action, const char* done,
             const std::function<std::int32_t()>& command) {
  BoardSession board(options);
  check(command(), what);
  emit(options, {{"action", action}}, std::string(done) + "\n");
}

void addEeprom(CLI::App& tool, const Options& options) {
  CLI::App* eeprom = tool.add_subcommand("eeprom", "Save, load or reset the board's parameters");
  eeprom->require_subcommand(1);
  auto args = std::make_shared<EepromArguments>();
  CLI::App* save = eeprom->add_subcommand("save", "Store the board's parameters in its EEPROM");
  save->add_option("--value", args->value, "the byte the save command carries (default 0)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 255));
  save->callback([&options, args] {
    onBoard(options, "saving the parameters", "eeprom_save", "parameters saved to the EEPROM", [&] {
      return saveparamtoeep(static_cast<std::uint8_t>(args->value), options.timeoutMs);
    });
  });
  eeprom->add_subcommand("load", "Load the board's parameters from its EEPROM")
      ->callback([&options] {
        onBoard(options, "loading the parameters", "eeprom_load",
                "parameters loaded from the EEPROM",
                [&] { return initparamfromeep(options.timeoutMs); });
      });
  eeprom->add_subcommand("defaults", "Reset the board's parameters to the firmware's defaults")
      ->callback([&options] {
        onBoard(options, "resetting the parameters", "eeprom_defaults",
                "parameters reset to the defaults",
                [&] { return initparamtodefault(options.timeoutMs); });
      });
}

}  // namespace

void addParameterCommands(CLI::App& tool, const Options& options) {
  addParams(tool, options);
  addEeprom(tool, options);
}

}  // namespace kavcli
