// move: drives one or more motors to positions (absolute or relative), showing their progress
// until they arrive, or only starting them; can chart a motor's motion profile.
#include <cstdio>
#include <memory>

#include "arguments.h"
#include "board_session.h"
#include "commands.h"
#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "motion_run.h"
#include "motor_control.h"
#include "motor_limits.h"
#include "output.h"
#include "profile_plot.h"

namespace kavcli {

namespace {

struct MoveArguments {
  std::vector<std::string> targets;  // "MOTOR POSITION" or "MOTOR:POSITION"...
  bool relative = false;
  bool noWait = false;
  int vmaxHz = 0;      // 0: keep the motor's v_max
  int amaxHzPerS = 0;  // 0: keep the motor's a_max
  std::string plotFile;
};

// What --plot needs, checked before anything moves: gnuplot, and a file it may write.
void requirePlotPossible(const MoveArguments& args, std::size_t motorCount) {
  if (args.plotFile.empty()) return;
  if (args.noWait)
    throw Failure(kExitUsage, "--plot charts a move it follows: leave out --no-wait");
  if (motorCount != 1) throw Failure(kExitUsage, "--plot charts the move of one motor");
  if (!host::programOnPath("gnuplot"))
    throw Failure(kExitUsage, std::string("--plot needs gnuplot, which is not installed (") +
                                  host::gnuplotInstallHint() + ")");
  host::requireWritable(args.plotFile);
}

// --vmax and --amax set the motor's own v_max and a_max, which stay after the move.
void applySpeedLimits(const Options& options, const MoveArguments& args, int motor, Value& result) {
  if (args.vmaxHz == 0 && args.amaxHzPerS == 0) return;
  const auto m = static_cast<std::uint8_t>(motor);
  const MotorLimits limits = readMotorLimits(options, motor);
  std::uint8_t status = 0;
  if (args.vmaxHz > 0) {
    requireWithin("--vmax", args.vmaxHz, limits.maxVelocityHz, "Hz", motor);
    check(kavrilo_setvmax_checked(m, args.vmaxHz, &status, options.timeoutMs),
          "setting v_max of " + motorName(motor));
    result["vmax_hz"] = args.vmaxHz;
  }
  if (args.amaxHzPerS > 0) {
    requireWithin("--amax", args.amaxHzPerS, limits.maxAccelerationHzPerS, "Hz/s", motor);
    check(kavrilo_setamax_checked(m, args.amaxHzPerS, &status, options.timeoutMs),
          "setting a_max of " + motorName(motor));
    result["amax_hz_per_s"] = args.amaxHzPerS;
  }
}

std::string speedLimitsText(int motor, const MoveArguments& args) {
  std::string text = motorName(motor) + ":";
  if (args.vmaxHz > 0) text += " v_max " + std::to_string(args.vmaxHz) + " Hz";
  if (args.amaxHzPerS > 0)
    text += std::string(args.vmaxHz > 0 ? "," : "") + " a_max " + std::to_string(args.amaxHzPerS) +
            " Hz/s";
  return text + " (the motor keeps them after the move)\n";
}

std::int32_t targetOf(const MotorValue& request, std::int32_t start, bool relative) {
  if (!relative) return request.value;
  const long long target = static_cast<long long>(start) + request.value;
  if (target < KAVRILO_POSITION_MIN || target > KAVRILO_POSITION_MAX)
    throw Failure(kExitUsage, motorName(request.motor) + " at " + std::to_string(start) +
                                  " cannot move by " + std::to_string(request.value) +
                                  ": positions run from " + std::to_string(KAVRILO_POSITION_MIN) +
                                  " to " + std::to_string(KAVRILO_POSITION_MAX));
  return static_cast<std::int32_t>(target);
}

// All targets in one command, so that the motors start together.
void startMoves(const Options& options, const std::vector<MoveTrack>& moves) {
  std::uint8_t selection = 0;
  std::int32_t targets[3] = {};
  for (const auto& move : moves) {
    selection = static_cast<std::uint8_t>(selection | (1u << move.motor));
    targets[move.motor] = move.target;
  }
  std::uint8_t status = 0;
  const std::string what = moves.size() == 1 ? "setting the target of " + motorName(moves[0].motor)
                                             : "setting the targets";
  check(setxyztarget(selection, targets[0], targets[1], targets[2], &status, options.timeoutMs),
        what);
}

bool allArrived(const std::vector<MoveTrack>& moves, const MotionFrame& frame) {
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (frame[i].position != moves[i].target || frame[i].velocity != 0) return false;
  return true;
}

std::vector<MotionFrame> follow(const Options& options, const std::vector<MoveTrack>& moves,
                                const std::vector<int>& motors) {
  const auto display = moveDisplay(moves, options.json);
  RunRules rules;
  rules.finished = [&](const MotionFrame& frame) { return allArrived(moves, frame); };
  rules.stop = [&] {
    try {
      brakeMotors(options, motors);
    } catch (const Failure&) {  // the board is gone: nothing more to stop
    }
  };
  rules.standstillMessage = [&](const MotionFrame& frame) {
    for (std::size_t i = 0; i < moves.size(); ++i)
      if (frame[i].position != moves[i].target)
        return motorName(moves[i].motor) + " stopped at " + std::to_string(frame[i].position) +
               " before reaching " + std::to_string(moves[i].target) +
               ": a reference switch may have stopped it ('kavrilo status')";
    return std::string("the motors stopped before their targets ('kavrilo status')");
  };
  return followRun(options, motors, *display, rules);
}

void runMove(const Options& options, const MoveArguments& args) {
  const std::vector<MotorValue> requests =
      parseMotorValues(args.targets, args.relative ? -16777215LL : KAVRILO_POSITION_MIN,
                       args.relative ? 16777215LL : KAVRILO_POSITION_MAX);
  requirePlotPossible(args, requests.size());
  BoardSession board(options);
  std::vector<int> motors;
  for (const auto& request : requests) motors.push_back(request.motor);

  Value results = Value::array();
  std::string text;
  for (const auto& request : requests) {
    Value result{{"motor", request.motor}};
    applySpeedLimits(options, args, request.motor, result);
    results.push_back(result);
  }
  for (const int motor : motors) requireMovable(options, motor);
  const MotionFrame startFrame = readMotion(options, motors);
  std::vector<MoveTrack> moves;
  for (std::size_t i = 0; i < requests.size(); ++i)
    moves.push_back({requests[i].motor, startFrame[i].position,
                     targetOf(requests[i], startFrame[i].position, args.relative)});
  if (!options.json && (args.vmaxHz > 0 || args.amaxHzPerS > 0))
    for (const int motor : motors) text += speedLimitsText(motor, args);
  std::fputs(text.c_str(), stdout);
  startMoves(options, moves);

  MotionFrame endFrame = startFrame;
  std::vector<MotionFrame> frames;
  if (!args.noWait) {
    frames = follow(options, moves, motors);
    endFrame = frames.back();
  }
  text.clear();
  for (std::size_t i = 0; i < moves.size(); ++i) {
    Value& result = results[i];
    result["start"] = moves[i].start;
    result["target"] = moves[i].target;
    result["position"] = endFrame[i].position;
    result["velocity_hz"] = endFrame[i].velocity;
    result["arrived"] = !args.noWait;
    text += args.noWait
                ? motorName(moves[i].motor) + " moving from " + std::to_string(moves[i].start) +
                      " to " + std::to_string(moves[i].target) + "\n"
                : motorName(moves[i].motor) + " at " + std::to_string(endFrame[i].position) + "\n";
  }
  Value done{{"action", "move"}, {"relative", args.relative}, {"motors", results}};
  if (!args.plotFile.empty()) {
    const std::vector<MotionSample> samples = samplesOf(frames, 0);
    host::writeFile(args.plotFile, host::runGnuplot(profilePlotScript(
                                       samples, moves[0].motor, moves[0].start, moves[0].target)));
    text += "motion profile written to " + args.plotFile + "\n";
    done["plot"] = args.plotFile;
  }
  emit(options, done, text);
}

}  // namespace

void addMoveCommand(CLI::App& tool, const Options& options) {
  auto args = std::make_shared<MoveArguments>();
  CLI::App* move = tool.add_subcommand(
      "move",
      "Move motors to positions, showing their progress until they arrive: 'move MOTOR POSITION' "
      "or 'move MOTOR:POSITION...'");
  move->add_option("TARGETS", args->targets,
                   "MOTOR POSITION, or MOTOR:POSITION for each motor (e.g. 0:4000 1:-200): "
                   "microsteps, 24-bit signed; the motors start together")
      ->required();
  move->add_flag("--relative", args->relative, "positions are distances from where the motors are");
  move->add_flag("--no-wait", args->noWait,
                 "start the move and return; 'kavrilo wait' waits for it");
  move->add_option("--vmax", args->vmaxHz,
                   "set the motors' maximum velocity in Hz (microsteps per second) first; it stays "
                   "set after the move")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 32767));
  move->add_option(
          "--amax", args->amaxHzPerS,
          "set the motors' maximum acceleration in Hz per second first; it stays set after "
          "the move")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 65535));
  move->add_option("--plot", args->plotFile,
                   "write a PNG chart of position and velocity against time to this file (needs "
                   "gnuplot; one motor)");
  move->callback([&options, args] { runMove(options, *args); });
}

}  // namespace kavcli
