// home: a homing run of one motor, followed until the board reports it done: the board drives
// the motor toward a reference switch, stops on it, may back off, and gives the switch point the
// home position. --abort stops a run.
#include <cstdio>
#include <memory>

#include "arguments.h"
#include "board_session.h"
#include "commands.h"
#include "failure.h"
#include "kavrilo.h"
#include "motion_run.h"

namespace kavcli {

namespace {

struct HomeArguments {
  int motor = 0;
  int velocityHz = 1000;
  std::string direction = "left";
  int backOff = 0;             // steps off the switch after the stop; 0: none
  std::int32_t position = 0;   // the position the switch point gets
  bool abort = false;
};

// The homing request's mode bits as the board's firmware reads them.
constexpr std::uint8_t kTowardRightSwitch = 0x1;
constexpr std::uint8_t kBackOff = 0x2;

std::uint8_t homingMode(const HomeArguments& args) {
  return static_cast<std::uint8_t>((args.direction == "right" ? kTowardRightSwitch : 0) |
                                   (args.backOff > 0 ? kBackOff : 0));
}

// A motor's homing state byte, as the board reports it.
enum HomingStateByte : std::uint8_t {
  kHomingIdle = 0,
  kHomingSearching = 1,
  kHomingStopping = 2,
  kHomingBackingOff = 3,
  kHomed = 4,
  kHomingAborted = 5,
  kHomingFailed = 6,
};

struct HomingState {
  std::uint8_t bytes[3] = {};
};

HomingState readHomingState(const Options& options) {
  HomingState state;
  check(gethomingstate(&state.bytes[0], &state.bytes[1], &state.bytes[2], options.timeoutMs),
        "reading the homing state");
  return state;
}

bool homingEnded(std::uint8_t state) {
  return state == kHomed || state == kHomingAborted || state == kHomingFailed;
}

void runHome(const Options& options, const HomeArguments& args) {
  BoardSession board(options);
  const auto motor = static_cast<std::uint8_t>(args.motor);
  if (args.abort) {
    check(aborthoming(motor, options.timeoutMs), "stopping the homing run of motor " +
                                                     std::to_string(args.motor));
    std::printf("homing run of motor %d stopped\n", args.motor);
    return;
  }
  check(gohome(motor, homingMode(args), static_cast<std::int16_t>(args.velocityHz),
               static_cast<std::uint16_t>(args.backOff), args.position, options.timeoutMs),
        "starting the homing run of motor " + std::to_string(args.motor));
  const auto display = homingDisplay(args.motor);
  std::uint8_t state = kHomingIdle;
  RunRules rules;
  rules.finished = [&](const MotionSample&) {
    state = readHomingState(options).bytes[args.motor];
    return homingEnded(state);
  };
  rules.stop = [&] { aborthoming(motor, options.timeoutMs); };
  rules.standstillLimit = std::chrono::milliseconds(10000);
  rules.standstillMessage = [&](const MotionSample& s) {
    aborthoming(motor, options.timeoutMs);
    return "motor " + std::to_string(args.motor) + " stands still at " + std::to_string(s.position) +
           " but the homing run does not end: stopped it; check the reference switch settings";
  };
  const auto samples = followRun(options, args.motor, *display, rules);
  if (state == kHomingAborted)
    throw Failure(kExitCommandFailed, "the homing run of motor " + std::to_string(args.motor) +
                                          " was aborted");
  if (state == kHomingFailed)
    throw Failure(kExitCommandFailed,
                  "the homing run of motor " + std::to_string(args.motor) +
                      " failed: no reference switch found in the whole range (check --direction "
                      "and the switch settings with 'kavrilo params get')");
  std::printf("motor %d homed at %d\n", args.motor, samples.back().position);
}

}  // namespace

void addHomeCommand(CLI::App& tool, const Options& options) {
  auto args = std::make_shared<HomeArguments>();
  CLI::App* home = tool.add_subcommand("home", "Run a motor's homing (reference search), showing it");
  addMotorArgument(home, args->motor);
  home->add_option("--velocity", args->velocityHz, "search velocity in Hz (default 1000)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 32767));
  home->add_option("--direction", args->direction, "toward the left or the right switch (default left)")
      ->check(CLI::IsMember({"left", "right"}));
  home->add_option("--back-off", args->backOff, "steps to move off the switch after the stop")
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 65535));
  home->add_option("--position", args->position, "position the switch point gets (default 0)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(-8388608, 8388607));
  home->add_flag("--abort", args->abort, "stop a homing run instead of starting one");
  home->callback([&options, args] { runHome(options, *args); });
}

}  // namespace kavcli
