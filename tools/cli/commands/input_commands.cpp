// adc: the board's three analogue inputs. joystick mode|tolerance: the joystick drive.
#include <cstdio>
#include <memory>
#include <vector>

#include "arguments.h"
#include "board_session.h"
#include "commands.h"
#include "completion_values.h"
#include "failure.h"
#include "kavrilo.h"
#include "output.h"
#include "text_table.h"

namespace kavcli {

namespace {

using TripleReader = std::int32_t (*)(std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                      std::uint32_t);

// Three 16-bit values, one per input or motor, shown as text and as a JSON list.
void showTriple(const Options& options, TripleReader read, const char* what, const char* key,
                const char* label) {
  // A checking pass ends here with CheckedOnly, before anything is read.
  BoardSession board(options);
  std::uint16_t values[3] = {};
  // `read` is one of the library's three-value getters; getadcvalues and getjoysticktolerance
  // share this signature, which lets one function serve both commands. A failure throws here, so
  // the zeros above are never shown as readings.
  check(read(&values[0], &values[1], &values[2], options.timeoutMs), what);
  Value list = Value::array();
  std::vector<std::pair<std::string, std::string>> fields;
  // The position in the JSON list is the number in the text label: with the label "motor", the
  // second value appears as "motor 1" and as element 1 of the list.
  for (int i = 0; i < 3; ++i) {
    list.push_back(values[i]);
    fields.emplace_back(std::string(label) + " " + std::to_string(i), std::to_string(values[i]));
  }
  emit(options, {{key, list}}, formatFields(fields));
}

void setTolerance(const Options& options, const std::vector<int>& tolerances) {
  BoardSession board(options);
  // Needs exactly three values, each from 0 to 65535. The VALUES option ensures both, so the
  // indexing stays in bounds and the casts keep each value.
  check(setjoysticktolerance(static_cast<std::uint16_t>(tolerances[0]),
                             static_cast<std::uint16_t>(tolerances[1]),
                             static_cast<std::uint16_t>(tolerances[2]), options.timeoutMs),
        "setting the joystick tolerances");
  // The output repeats the values given; they are not read back from the board.
  emit(options, {{"action", "joystick_tolerance"}, {"tolerance", tolerances}},
       "joystick tolerances set\n");
}

void setJoystickMode(const Options& options, int requested) {
  BoardSession board(options);
  // The call takes the mode by pointer, so it needs a variable of its own, and the output shows
  // what that variable holds after the call.
  auto mode = static_cast<std::uint8_t>(requested);
  check(enablejoystick(&mode, options.timeoutMs), "setting the joystick mode");
  emit(options, {{"action", "joystick_mode"}, {"mode", mode}},
       "joystick mode " + std::to_string(mode) + "\n");
}

}  // namespace

void addInputCommands(CLI::App& tool, const Options& options) {
  tool.add_subcommand("adc", "Show the board's three analogue input values")->callback([&options] {
    showTriple(options, getadcvalues, "reading the analogue inputs", "adc", "adc");
  });

  CLI::App* joystick = tool.add_subcommand("joystick", "Joystick drive of the motors");
  // 'joystick' alone does nothing, so one of its subcommands has to be given.
  joystick->require_subcommand(1);
  auto mode = std::make_shared<int>(0);
  CLI::App* modeCommand = joystick->add_subcommand(
      "mode",
      "Switch the joystick drive: 0 off, 1 the stick's axes 0 and 1 drive motors 0 and 1, 2 its "
      "three axes drive all three motors");
  // The words offered for completion are written out by hand; keep them in step with the range
  // checked here.
  offerValues(modeCommand,
              modeCommand->add_option("MODE", *mode, "0, 1 or 2")
                  ->required()
                  ->check(CLI::Range(static_cast<int>(KAVRILO_JOYSTICK_OFF),
                                     static_cast<int>(KAVRILO_JOYSTICK_THREE_AXES))),
              "0 1 2");
  modeCommand->callback([&options, mode] { setJoystickMode(options, *mode); });

  // Starts empty and stays so when no values are given, which is how the callback tells showing
  // from setting.
  auto tolerances = std::make_shared<std::vector<int>>();
  CLI::App* tolerance = joystick->add_subcommand(
      "tolerance", "Show the joystick tolerances, or set them (three values, one per motor)");
  // Not marked as required, so the command line may hold no values or three; one or two are
  // refused while parsing.
  tolerance->add_option("VALUES", *tolerances, "three tolerances, 0 to 65535")
      ->expected(3)
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 65535));
  tolerance->callback([&options, tolerances] {
    if (tolerances->empty())
      showTriple(options, getjoysticktolerance, "reading the joystick tolerances", "tolerance",
                 "motor");
    else
      setTolerance(options, *tolerances);
  });
}

}  // namespace kavcli
