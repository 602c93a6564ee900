// home: a homing run of one motor, followed until the board reports it done: the board drives
// the motor toward a reference switch, stops on it, may back off, and gives the switch point the
// home position. --abort stops a run.
#include <cstdio>
#include <memory>

#include "arguments.h"
#include "board_session.h"
#include "commands.h"
#include "reference_marks.h"
#include "failure.h"
#include "kavrilo.h"
#include "motion_run.h"
#include "motor_control.h"
#include "motor_limits.h"
#include "output.h"

namespace kavcli {

namespace {

struct HomeArguments {
  int motor = 0;
  // The defaults here are repeated in the help texts of addHomeCommand; change both together.
  int velocityHz = 1000;
  std::string direction = "left";
  int backOff = 0;            // steps off the switch after the stop; 0: none
  std::int32_t position = 0;  // the position the switch point gets
  bool abort = false;
};

// Combines one direction with the optional back-off bit: "right" with 200 steps gives RIGHT |
// BACK_OFF, "left" with 0 gives LEFT alone. Any word but "right" counts as left, so the option's
// IsMember check has to keep others out.
std::uint8_t homingMode(const HomeArguments& args) {
  return static_cast<std::uint8_t>(
      (args.direction == "right" ? KAVRILO_HOMING_MODE_RIGHT : KAVRILO_HOMING_MODE_LEFT) |
      (args.backOff > 0 ? KAVRILO_HOMING_MODE_BACK_OFF : 0u));
}

// Every other state, idle included, counts as still running, so the run is followed further.
bool homingEnded(std::uint8_t state) {
  return state == KAVRILO_HOMING_HOMED || state == KAVRILO_HOMING_ABORTED ||
         state == KAVRILO_HOMING_FAILED;
}

// The board homes at most at the motor's v_max; says so when --velocity asks for more.
std::string velocityNote(const Options& options, const HomeArguments& args) {
  const auto motor = static_cast<std::uint8_t>(args.motor);
  // The motor's own limit is checked first, before the board is asked for v_max and before
  // anything moves.
  requireWithin("--velocity", args.velocityHz, readMotorLimits(options, args.motor).maxVelocityHz,
                "Hz", args.motor);
  std::uint8_t status = 0;
  std::int16_t vmax = 0;
  check(getvmax(motor, &status, &vmax, options.timeoutMs),
        "reading v_max of " + motorName(args.motor));
  // An empty result means there is nothing to say. With a v_max of 800, a request for 500 returns
  // empty, while one for 1000 returns the note.
  if (args.velocityHz <= vmax) return {};
  return motorName(args.motor) + " homes at its v_max of " + std::to_string(vmax) + " Hz, not at " +
         std::to_string(args.velocityHz) + " Hz ('kavrilo params set " +
         std::to_string(args.motor) + " vmax HZ' raises it)";
}

// Opens the board, starts the run, follows it through the callbacks in `rules`, and then judges it
// by the last homing state they read.
void runHome(const Options& options, const HomeArguments& args) {
  BoardSession board(options);
  const auto motor = static_cast<std::uint8_t>(args.motor);
  // Aborting comes before the velocity check, so a stop is never held up by the other options.
  if (args.abort) {
    check(aborthoming(motor, options.timeoutMs),
          "stopping the homing run of " + motorName(args.motor));
    emit(options, {{"action", "abort_homing"}, {"motor", args.motor}},
         "homing run of " + motorName(args.motor) + " stopped\n");
    return;
  }
  const std::string note = velocityNote(options, args);
  // The note is printed before the motor starts. Under --json it goes into the final object
  // instead, so that standard output stays a single JSON value.
  if (!note.empty() && !options.json) std::printf("%s\n", note.c_str());
  // The narrowing casts lose nothing, because the option ranges end at 32767 for the velocity and
  // 65535 for the back-off.
  check(gohome(motor, homingMode(args), static_cast<std::int16_t>(args.velocityHz),
               static_cast<std::uint16_t>(args.backOff), args.position, options.timeoutMs),
        "starting the homing run of " + motorName(args.motor));
  const auto display = runningDisplay("homing", args.motor, options.json);
  // Shared with the `finished` callback, which captures it by reference; it still holds the last
  // state read when followRun returns.
  std::uint8_t state = KAVRILO_HOMING_IDLE;
  RunRules rules;
  // The board's homing state decides the end, not the motion frame: a motor that stands still is
  // not necessarily homed.
  rules.finished = [&](const MotionFrame&) {
    state = readHomingState(options, args.motor);
    return homingEnded(state);
  };
  rules.stop = [&] { aborthoming(motor, options.timeoutMs); };
  rules.standstillLimit = std::chrono::milliseconds(10000);
  // This callback also stops the run, so the message is true by the time it is returned.
  rules.standstillMessage = [&](const MotionFrame& frame) {
    aborthoming(motor, options.timeoutMs);
    return motorName(args.motor) + " stands still at " + std::to_string(frame.front().position) +
           " but the homing run does not end: stopped it; check the reference switch settings";
  };
  const auto frames = followRun(options, {args.motor}, *display, rules);
  // Both bad endings throw before the motor is marked as referenced, so an aborted or failed run
  // never leaves that mark.
  if (state == KAVRILO_HOMING_ABORTED)
    throw Failure(kExitCommandFailed,
                  "the homing run of " + motorName(args.motor) + " was aborted");
  if (state == KAVRILO_HOMING_FAILED)
    throw Failure(kExitCommandFailed,
                  "the homing run of " + motorName(args.motor) +
                      " failed: no reference switch found in the whole range (check --direction "
                      "and the switch settings with 'kavrilo params get')");
  // The position comes from the last frame of the run, whose first entry is the only motor
  // followed.
  const std::int32_t position = frames.back().front().position;
  markReferenced(board, args.motor);
  Value done{{"action", "home"}, {"motor", args.motor}, {"position", position}};
  if (!note.empty()) done["note"] = note;
  emit(options, done, motorName(args.motor) + " homed at " + std::to_string(position) + "\n");
}

}  // namespace

void addHomeCommand(CLI::App& tool, const Options& options) {
  // The options write into this object during parsing and the callback reads it afterwards, so it
  // is shared with the lambda to outlive this function.
  auto args = std::make_shared<HomeArguments>();
  CLI::App* home =
      tool.add_subcommand("home", "Run a motor's homing (reference search), showing it");
  addMotorArgument(home, args->motor);
  home->add_option("--velocity", args->velocityHz, "search velocity in Hz (default 1000)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 32767));
  home->add_option("--direction", args->direction,
                   "toward the left or the right switch (default left)")
      ->check(CLI::IsMember({"left", "right"}));
  home->add_option("--back-off", args->backOff, "steps to move off the switch after the stop")
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 65535));
  // The range is that of a signed 24-bit number, -2^23 to 2^23 - 1.
  home->add_option("--position", args->position, "position the switch point gets (default 0)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(-8388608, 8388607));
  home->add_flag("--abort", args->abort, "stop a homing run instead of starting one");
  home->callback([&options, args] { runHome(options, *args); });
}

}  // namespace kavcli
