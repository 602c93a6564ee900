// profile check: reads a stage profile and names every fault by line and field, and what the
// board runs of each axis's speed and acceleration. profile init: writes a commented profile for
// the boards attached.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "commands.h"
#include "failure.h"
#include "kavrilo.h"
#include "output.h"
#include "stage_profile.h"

namespace kavcli {

namespace {

// Gives up to six significant digits without trailing zeros: 12.50 becomes "12.5" and 1234567
// becomes "1.23457e+06". The longest such text fits well inside the buffer.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Returns null when rateOnBoard() finds no rate; the text in `why` is not passed on. The caller
// stores that null, and axisText() leaves the line out.
Value rateValue(RateKind kind, const AxisProfile& axis, double asked) {
  std::string why;
  const auto rate = rateOnBoard(kind, axis.scale, asked, RateDivisors{}, why);
  if (!rate) return Value();
  return {{"asked", asked},
          {"hz", rate->askedHz},
          {"register", rate->registerValue},
          {"actual_hz", rate->actualHz},
          {"actual", rate->actualUnits},
          {"error", rate->error}};
}

// Needs a non-null rate, which axisText() tests first. With asked 2, hz 6400, actual 1.98 and unit
// "mm/s" it gives "2 mm/s = 6400 Hz, runs at 1.98 mm/s".
std::string rateText(const Value& rate, const std::string& unit) {
  return number(rate["asked"].get<double>()) + " " + unit + " = " +
         std::to_string(rate["hz"].get<int>()) + " Hz, runs at " +
         number(rate["actual"].get<double>()) + " " + unit;
}

// The one source for both outputs: JSON prints this value and axisText() reads it back. A key
// renamed here must be renamed there and in rateText() too.
Value axisValue(const AxisProfile& axis) {
  Value value{{"name", axis.name},
              {"board", axis.board},
              {"motor", axis.motor},
              {"unit", axis.unit},
              {"steps_per_unit", axis.scale.stepsPerUnit},
              {"offset", axis.scale.offset},
              {"sign", axis.scale.sign},
              {"line", axis.line}};
  // An absent setting is stored as null instead of being dropped, so each axis has the same keys.
  // Lower comes first, and axisText() relies on that order.
  value["limits"] = axis.limits ? Value::array({axis.limits->lower, axis.limits->upper}) : Value();
  value["velocity"] = axis.velocity ? rateValue(RateKind::Velocity, axis, *axis.velocity) : Value();
  // Null has two causes here: the profile gives no acceleration, or rateValue() found no rate for
  // it.
  value["acceleration"] =
      axis.acceleration ? rateValue(RateKind::Acceleration, axis, *axis.acceleration) : Value();
  return value;
}

// Works from the JSON value, so the text cannot disagree with it. The rate units are derived from
// the axis unit: "mm" gives "mm/s" and "mm/s^2".
std::string axisText(const Value& axis) {
  const std::string unit = axis["unit"].get<std::string>();
  std::string text = "  " + axis["name"].get<std::string>() + ": board " +
                     axis["board"].get<std::string>() + " motor " +
                     std::to_string(axis["motor"].get<int>()) + ", " +
                     number(axis["steps_per_unit"].get<double>()) + " steps/" + unit;
  if (!axis["limits"].is_null())
    text += ", limits " + number(axis["limits"][0].get<double>()) + " to " +
            number(axis["limits"][1].get<double>()) + " " + unit;
  text += "\n";
  if (!axis["velocity"].is_null())
    text += "    velocity " + rateText(axis["velocity"], unit + "/s") + "\n";
  if (!axis["acceleration"].is_null())
    text += "    acceleration " + rateText(axis["acceleration"], unit + "/s^2") + "\n";
  return text;
}

void checkProfile(const Options& options, const std::string& file) {
  if (options.checkOnly) return;  // a batch's first pass: nothing printed
  // A FILE on the command line wins over options.profile. The path may still come out empty, which
  // is a usage error.
  const std::string path = profilePath(file.empty() ? options.profile : file);
  if (path.empty())
    throw Failure(kExitUsage, "no profile named: give FILE, --profile or $KAVRILO_PROFILE");
  const StageProfile profile = loadStageProfile(path);
  Value axes = Value::array();
  Value errors = Value::array();
  std::string text;
  // Axes are collected even when the profile has faults, so the JSON result lists them beside the
  // errors; the text then shows the faults alone.
  for (const auto& axis : profile.axes) axes.push_back(axisValue(axis));
  for (const auto& issue : profile.issues) {
    errors.push_back({{"line", issue.line}, {"field", issue.field}, {"message", issue.message}});
    text += describeIssue(profile, issue) + "\n";
  }
  // Without issues the loop above added nothing to text, so assigning the summary here loses
  // nothing.
  if (profile.issues.empty()) {
    text = path + ": " + std::to_string(profile.axes.size()) + " axes, no errors\n";
    for (const auto& axis : axes) text += axisText(axis);
  }
  const Value result{
      {"profile", path}, {"valid", profile.issues.empty()}, {"axes", axes}, {"errors", errors}};
  // Leaves on success; everything below deals with a profile that has faults.
  if (profile.issues.empty()) return emit(options, result, text);
  // JSON goes to standard output, where a program reads it, and plain fault lines go to standard
  // error. The exit code comes from the Failure thrown next.
  if (options.json)
    std::printf("%s\n", toJson(result).c_str());
  else
    std::fputs(text.c_str(), stderr);
  throw Failure(kExitUsage, "");  // every fault is said above
}

// Writes one table for each motor of each board, KAVRILO_MOTOR_COUNT per serial number, in the
// order the serials are given.
std::string templateFor(const std::vector<std::string>& serials) {
  std::string text =
      "# Kavrilo stage profile: one [[axis]] table per motor a name is given to.\n"
      "# Positions: user = sign * steps / steps_per_unit + offset.\n"
      "# Units: mm, um, deg, rev or steps. Speeds in units/s, accelerations in units/s^2.\n"
      "# 'kavrilo profile check' says what the board runs of each value.\n";
  if (serials.empty()) {
    text += "# No board was attached: put its serial number (see 'kavrilo list') in 'board'.\n";
  }
  // With no board attached a single placeholder serial stands in, so the template still has a full
  // set of axis tables to edit.
  const std::vector<std::string> boards =
      serials.empty() ? std::vector<std::string>{"SERIAL"} : serials;
  for (std::size_t b = 0; b < boards.size(); ++b) {
    for (int motor = 0; motor < KAVRILO_MOTOR_COUNT; ++motor) {
      // The board's index enters the name only when there are several, to keep names distinct. One
      // board gives axis0, axis1 and so on; with two, motor 2 of the second is axis1_2.
      const std::string name = "axis" +
                               (boards.size() > 1 ? std::to_string(b) + "_" : std::string()) +
                               std::to_string(motor);
      // The numbers are starting values for the user to edit. The homing and currents lines are
      // written as TOML comments, so they have no effect until the leading # is removed.
      text +=
          "\n[[axis]]\n"
          "name = \"" +
          name +
          "\"          # what the tool and the package call it\n"
          "board = \"" +
          boards[b] +
          "\"\n"
          "motor = " +
          std::to_string(motor) +
          "\n"
          "unit = \"mm\"\n"
          "steps_per_unit = 3200     # microsteps per unit: full steps/rev x microsteps / lead\n"
          "offset = 0.0\n"
          "sign = 1                  # -1 when the stage runs the other way\n"
          "limits = [-5.0, 40.0]     # soft limits in units: no move goes past them\n"
          "velocity = 2.0            # units/s, becomes v_max\n"
          "acceleration = 10.0       # units/s^2, becomes a_max\n"
          "# homing = { direction = \"left\", velocity = 0.5, back_off = 0.2 }\n"
          "# currents = { agtat = 7, aleat = 7, v0 = 3 }   # coil current scales, 0..7\n";
    }
  }
  return text;
}

struct InitArguments {
  std::string file;
  bool force = false;
};

void initProfile(const Options& options, const InitArguments& args) {
  if (options.checkOnly) return;  // a batch's first pass: nothing written
  std::vector<std::string> serials;
  // The boards are counted first and then asked for by index, 0 to count - 1. A count of zero or
  // less leaves serials empty, and templateFor() falls back to its placeholder.
  const int count = enumdevices();
  for (int i = 0; i < count; ++i) serials.emplace_back(getserialnumber(i));
  const std::string text = templateFor(serials);
  // Handled before any path is worked out, so --force plays no part. Only the template is printed,
  // without a result line, so the output can be redirected into a file as it is.
  if (args.file == "-") {
    std::fputs(text.c_str(), stdout);
    return;
  }
  const std::string path = profilePath(args.file.empty() ? options.profile : args.file);
  if (path.empty()) throw Failure(kExitUsage, "no place for the profile: give FILE");
  std::error_code error;
  // The error_code overload reports trouble in `error` instead of throwing, and exists() then
  // returns false; opening the file below decides.
  if (std::filesystem::exists(path, error) && !args.force)
    throw Failure(kExitUsage, path + " exists already: give --force to replace it");
  // A bare name such as "stages.toml" has an empty parent, and no directory is made for it. If
  // making one fails, the open fails too and is reported there.
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only at this point still sets the stream's
  // error state before the test.
  out.close();
  if (!out) throw Failure(kExitCommandFailed, "cannot write " + path);
  emit(options, {{"action", "profile_init"}, {"profile", path}, {"boards", serials}},
       "wrote " + path + " for " + std::to_string(serials.size()) + " boards\n");
}

}  // namespace

// As the callbacks hold options by reference, it must outlive the tree. The file name and the init
// arguments are shared with the callbacks for the same reason.
void addProfileCommands(CLI::App& tool, const Options& options) {
  CLI::App* profile =
      tool.add_subcommand("profile", "Check or write a stage profile (axes by name, in units)");
  profile->require_subcommand(1);

  auto file = std::make_shared<std::string>();
  CLI::App* check = profile->add_subcommand(
      "check", "Read a stage profile and name every fault by line and field");
  check->add_option("FILE", *file,
                    "the profile (else --profile, $KAVRILO_PROFILE, or "
                    "$XDG_CONFIG_HOME/kavrilo/stages.toml)");
  check->callback([&options, file] { checkProfile(options, *file); });

  auto args = std::make_shared<InitArguments>();
  CLI::App* init =
      profile->add_subcommand("init", "Write a commented stage profile for the boards attached");
  init->add_option("FILE", args->file, "where to write it ('-': standard output)");
  init->add_flag("--force", args->force, "replace a file that exists");
  init->callback([&options, args] { initProfile(options, *args); });
}

}  // namespace kavcli
