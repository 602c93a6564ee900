// params get|set: each motor's motion parameters in physical units. eeprom save|load|defaults:
// the board's parameter store.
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
#include "motor_parameters.h"
#include "motor_readout.h"
#include "output.h"
#include "text_table.h"

namespace kavcli {

namespace {

// Both members are bound by reference to a CLI11 option, and the callback hands the parsed struct
// to getParameters(). A MOTOR that was left out keeps the -1.
struct GetArguments {
  int motor = -1;  // -1: all three
};

// Fills the JSON value and the text table side by side in one pass. The session is not named
// again, but it must live until the last read, so it is declared first and ends with the function.
void getParameters(const Options& options, const GetArguments& args) {
  BoardSession board(options);
  std::vector<Column> columns{{"motor", true}};
  // The header and the rows both walk motorParameters() in the same order, which is what keeps
  // each number under its own column. A parameter with an empty unit gets its bare name, any other
  // gets "name/unit"; a unit must therefore be a string, not null.
  for (const auto& p : motorParameters())
    columns.push_back({std::string(p.name) + (*p.unit ? std::string("/") + p.unit : ""), true});
  Value motors = Value::array();
  std::vector<Row> rows;
  for (int m = 0; m < KAVRILO_MOTOR_COUNT; ++m) {
    // A negative motor lets every m through; with 1, only m == 1 gets past and the result is a
    // list of one.
    if (args.motor >= 0 && m != args.motor) continue;
    Value motor{{"motor", m}};
    Row row{std::to_string(m)};
    for (const auto& p : motorParameters()) {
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

// Checks the value before the board is opened, so a value out of range fails as a usage error
// without touching any board. After that it writes, reads back and reports.
void setParameter(const Options& options, const SetArguments& args) {
  const Parameter& p = parameterNamed(args.name);
  // Both bounds are allowed values. With min 0 and max 2047, 2047 passes and 2048 throws.
  if (args.value < p.min || args.value > p.max)
    throw Failure(kExitUsage, args.name + " takes " + std::to_string(p.min) + " to " +
                                  std::to_string(p.max) + ", not " + std::to_string(args.value));
  BoardSession board(options);
  const auto motor = static_cast<Motor>(args.motor);
  p.write(options, motor, p.name, args.value);
  // The output carries the value read after the write, not the one typed, so the user sees what
  // the parameter holds now.
  const int now = p.read(options, motor, p.name);
  emit(options,
       {{"action", "params_set"}, {"motor", args.motor}, {"name", p.name}, {keyOf(p), now}},
       "motor " + std::to_string(args.motor) + " " + p.name + " = " + std::to_string(now) +
           (*p.unit ? " " : "") + p.unit + "\n");
}

// Builds its list from the same table that get and set use, so a parameter added there shows up in
// both help footers.
std::string parameterHelp() {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& p : motorParameters())
    fields.emplace_back(p.name, std::string(p.about) + (*p.unit ? std::string(", ") + p.unit : ""));
  return "Parameters:\n" + formatFields(fields);
}

// The callbacks keep a reference to options and run during parsing, after this function has
// returned. The caller's Options must outlive the command tree.
void addParams(CLI::App& tool, const Options& options) {
  CLI::App* params = tool.add_subcommand("params", "Read or set the motors' motion parameters");
  params->require_subcommand(1);
  params->footer(parameterHelp());

  // Shared ownership keeps the struct alive: the option writes into it and the callback reads it
  // long after this scope is gone, so a local struct would dangle.
  auto getArgs = std::make_shared<GetArguments>();
  CLI::App* get = params->add_subcommand("get", "Show the parameters of one motor or all three");
  // CLI11 runs the transform ahead of the check, so the range test sees the rewritten text.
  offerValues(
      get,
      get->add_option("MOTOR", getArgs->motor, "motor number: 0, 1 or 2 (all three if left out)")
          ->transform(decimalOrHex())
          ->check(CLI::Range(0, 2)),
      kMotorWords);
  get->callback([&options, getArgs] { getParameters(options, *getArgs); });

  auto setArgs = std::make_shared<SetArguments>();
  std::vector<std::string> names;
  for (const auto& p : motorParameters()) names.emplace_back(p.name);
  CLI::App* set = params->add_subcommand("set", "Set one parameter of a motor");
  addMotorArgument(set, setArgs->motor);
  std::string nameWords;
  // Joins the names with single blanks, the form offerValues() expects: "a", "b", "c" become "a b
  // c".
  for (const auto& name : names) nameWords += (nameWords.empty() ? "" : " ") + name;
  offerValues(set,
              set->add_option("NAME", setArgs->name, "parameter name (see 'kavrilo params --help')")
                  ->required()
                  ->check(CLI::IsMember(names)),
              nameWords);
  // No range is checked here because the limits depend on NAME; setParameter() looks them up once
  // both are parsed.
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
  // The command comes in as a function so that it runs only after the session has been made.
  BoardSession board(options);
  // A non-zero result throws here, so the line saying it was done is printed only after success.
  check(command(), what);
  emit(options, {{"action", action}}, std::string(done) + "\n");
}

void addEeprom(CLI::App& tool, const Options& options) {
  CLI::App* eeprom = tool.add_subcommand("eeprom", "Save, load or reset the board's parameters");
  eeprom->require_subcommand(1);
  auto args = std::make_shared<EepromArguments>();
  CLI::App* save = eeprom->add_subcommand("save", "Store the board's parameters in its EEPROM");
  // The range keeps the later cast to std::uint8_t free of loss: 255 passes, 256 is refused at
  // parsing.
  save->add_option("--value", args->value, "the byte the save command carries (default 0)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 255));
  // The outer lambda holds args by value to keep it alive. The inner one may capture by reference
  // because onBoard() calls it before returning.
  save->callback([&options, args] {
    onBoard(options, "saving the parameters", "eeprom_save", "parameters saved to the EEPROM", [&] {
      return saveparamtoeep(static_cast<std::uint8_t>(args->value), options.timeoutMs);
    });
  });
  // Takes no arguments, so it needs no shared struct and the callback hangs straight on the
  // subcommand.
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
