// move: drives a motor to a position, showing a progress bar, and can chart its motion profile.
#include <cstdio>
#include <memory>

#include "arguments.h"
#include "board_session.h"
#include "commands.h"
#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "motion_run.h"
#include "motor_limits.h"
#include "profile_plot.h"

namespace kavcli {

namespace {

struct MoveArguments {
  int motor = 0;
  std::int32_t target = 0;
  int vmaxHz = 0;   // 0: keep the motor's v_max
  int amaxHzPerS = 0;  // 0: keep the motor's a_max
  std::string plotFile;
};

std::string motorName(std::uint8_t motor) { return "motor " + std::to_string(motor); }

// The ramp generator moves a motor to its target only in ramp mode, and only with a velocity
// and an acceleration to move at.
void requireMovable(const Options& options, std::uint8_t motor) {
  std::uint8_t status = 0;
  std::uint8_t mode = 0;
  check(getmode(motor, &mode, &status, options.timeoutMs), "reading the mode of " + motorName(motor));
  if (mode != 0)
    throw Failure(kExitCommandFailed, motorName(motor) + " is not in ramp mode (mode " +
                                          std::to_string(mode) + "): 'kavrilo params set " +
                                          std::to_string(motor) + " mode 0' sets it");
  std::int16_t vmax = 0;
  check(getvmax(motor, &status, &vmax, options.timeoutMs), "reading v_max of " + motorName(motor));
  if (vmax <= 0)
    throw Failure(kExitUsage, motorName(motor) + " has a maximum velocity of 0 Hz: give --vmax HZ");
  std::uint16_t amax = 0;
  check(getamax(motor, &status, &amax, options.timeoutMs), "reading a_max of " + motorName(motor));
  if (amax == 0)
    throw Failure(kExitUsage, motorName(motor) + " has an acceleration of 0 Hz/s: give --amax HZ/S");
}

// Stops a move smoothly: the new target is where the motor comes to rest when it slows down
// from its present velocity at its acceleration.
void stopMove(const Options& options, std::uint8_t motor) {
  std::uint8_t status = 0;
  std::int32_t position = 0;
  std::int16_t velocity = 0;
  std::uint16_t acceleration = 0;
  if (getxactual(motor, &status, &position, options.timeoutMs) != SUCCESS) return;
  if (getvactual(motor, &status, &velocity, options.timeoutMs) != SUCCESS) velocity = 0;
  if (getamax(motor, &status, &acceleration, options.timeoutMs) != SUCCESS) acceleration = 0;
  setxtarget(motor, stopPosition(position, velocity, acceleration), &status, options.timeoutMs);
}

void writeProfile(const std::string& file, const std::vector<MotionSample>& samples, int motor,
                  std::int32_t start, std::int32_t target) {
  host::writeFile(file, host::runGnuplot(profilePlotScript(samples, motor, start, target)));
  std::printf("motion profile written to %s\n", file.c_str());
}

void runMove(const Options& options, const MoveArguments& args) {
  BoardSession board(options);
  const auto motor = static_cast<std::uint8_t>(args.motor);
  const MotorLimits limits = readMotorLimits(options, motor);
  std::uint8_t status = 0;
  if (args.vmaxHz > 0) {
    requireWithin("--vmax", args.vmaxHz, limits.maxVelocityHz, "Hz", motor);
    check(setvmax(motor, static_cast<std::int16_t>(args.vmaxHz), &status, options.timeoutMs),
          "setting v_max of " + motorName(motor));
  }
  if (args.amaxHzPerS > 0) {
    requireWithin("--amax", args.amaxHzPerS, limits.maxAccelerationHzPerS, "Hz/s", motor);
    check(setamax(motor, static_cast<std::uint16_t>(args.amaxHzPerS), &status, options.timeoutMs),
          "setting a_max of " + motorName(motor));
  }
  requireMovable(options, motor);
  const std::int32_t start = readMotion(options, args.motor).position;
  check(setxtarget(motor, args.target, &status, options.timeoutMs),
        "setting the target of " + motorName(motor));

  const auto display = moveDisplay(args.motor, start, args.target);
  RunRules rules;
  rules.finished = [&](const MotionSample& s) { return s.position == args.target && s.velocity == 0; };
  rules.stop = [&] { stopMove(options, motor); };
  rules.standstillMessage = [&](const MotionSample& s) {
    return motorName(motor) + " stopped at " + std::to_string(s.position) + " before reaching " +
           std::to_string(args.target) + ": a reference switch may have stopped it ('kavrilo status')";
  };
  const auto samples = followRun(options, args.motor, *display, rules);
  std::printf("%s at %d\n", motorName(motor).c_str(), samples.back().position);
  if (!args.plotFile.empty()) writeProfile(args.plotFile, samples, args.motor, start, args.target);
}

}  // namespace

void addMoveCommand(CLI::App& tool, const Options& options) {
  auto args = std::make_shared<MoveArguments>();
  CLI::App* move = tool.add_subcommand("move", "Move a motor to a position, showing its progress");
  addMotorArgument(move, args->motor);
  move->add_option("POSITION", args->target, "target position in microsteps (24-bit signed)")
      ->required()
      ->transform(decimalOrHex())
      ->check(CLI::Range(-8388608, 8388607));
  move->add_option("--vmax", args->vmaxHz, "maximum velocity in Hz (microsteps per second)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 32767));
  move->add_option("--amax", args->amaxHzPerS, "maximum acceleration in Hz per second")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 65535));
  move->add_option("--plot", args->plotFile,
                   "write a PNG chart of position and velocity against time to this file");
  move->callback([&options, args] { runMove(options, *args); });
}

}  // namespace kavcli
