// home: a homing run of one motor (the board searches its reference switch), followed until the
// board reports it done; --abort stops a run.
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
  int mode = 0;
  int value16 = 0;
  std::int32_t value24 = 0;
  bool abort = false;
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

// The board reports a motor's run in its state byte: non-zero while it runs.
bool homingRunning(const HomingState& state, int motor) { return state.bytes[motor] != 0; }

void runHome(const Options& options, const HomeArguments& args) {
  BoardSession board(options);
  const auto motor = static_cast<std::uint8_t>(args.motor);
  if (args.abort) {
    check(aborthoming(motor, options.timeoutMs), "stopping the homing run of motor " +
                                                     std::to_string(args.motor));
    std::printf("homing run of motor %d stopped\n", args.motor);
    return;
  }
  check(gohome(motor, static_cast<std::uint8_t>(args.mode), static_cast<std::int16_t>(args.velocityHz),
               static_cast<std::uint16_t>(args.value16), args.value24, options.timeoutMs),
        "starting the homing run of motor " + std::to_string(args.motor));
  const auto display = homingDisplay(args.motor);
  RunRules rules;
  rules.finished = [&](const MotionSample&) {
    return !homingRunning(readHomingState(options), args.motor);
  };
  rules.stop = [&] { aborthoming(motor, options.timeoutMs); };
  rules.standstillLimit = std::chrono::milliseconds(10000);
  rules.standstillMessage = [&](const MotionSample& s) {
    aborthoming(motor, options.timeoutMs);
    return "motor " + std::to_string(args.motor) + " stands still at " + std::to_string(s.position) +
           " but the homing run does not end: stopped it; check the reference switch settings";
  };
  const auto samples = followRun(options, args.motor, *display, rules);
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
  home->add_option("--mode", args->mode, "homing mode 0 to 3 (default 0)")->check(CLI::Range(0, 3));
  home->add_flag("--abort", args->abort, "stop a homing run instead of starting one");
  home->callback([&options, args] { runHome(options, *args); });
}

}  // namespace kavcli
