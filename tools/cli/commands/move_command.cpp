// move: drives one or more motors to positions (absolute or relative), showing their progress
// until they arrive, or only starting them; can chart a motor's motion profile.
#include <cctype>
#include <cstdio>
#include <memory>

#include "arguments.h"
#include "axis_rates.h"
#include "axis_targets.h"
#include "board_session.h"
#include "commands.h"
#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "linear_move.h"
#include "motion_run.h"
#include "motor_control.h"
#include "motor_limits.h"
#include "output.h"
#include "profile_plot.h"
#include "reference_marks.h"
#include "stage_profile.h"

namespace kavcli {

namespace {

// What the command line fills in. The ranges of --vmax and --amax start at 1, so a 0 here can only
// mean that the option was not given.
struct MoveArguments {
  std::vector<std::string> targets;  // "MOTOR POSITION" or "MOTOR:POSITION"...
  bool relative = false;
  bool noWait = false;
  int vmaxHz = 0;      // 0: keep the motor's v_max
  int amaxHzPerS = 0;  // 0: keep the motor's a_max
  std::string plotFile;
  bool steps = false;  // named axes: the values are microsteps, not the axis's units
  bool linear = false;
  bool unreferenced = false;  // trust the soft limits of an axis whose position is not known
};

// A straight-line move runs each motor at its share of the line's v_max and a_max, and gives the
// motors their own back when it ends, however it ends.
class LineRates {
 public:
  // Reads each motor's own rates, works out the line's and then sets them. Nothing is written
  // until linearRates has accepted the line.
  LineRates(const Options& options, const std::vector<MoveTrack>& moves)
      : options_(options), moves_(moves) {
    std::vector<LinearMotor> line;
    for (const auto& move : moves) {
      const auto m = static_cast<std::uint8_t>(move.motor);
      std::uint8_t status = 0;
      std::int16_t vmax = 0;
      std::uint16_t amax = 0;
      check(getvmax(m, &status, &vmax, options.timeoutMs),
            "reading v_max of " + motorName(move.motor));
      check(getamax(m, &status, &amax, options.timeoutMs),
            "reading a_max of " + motorName(move.motor));
      // Kept in the order of moves_, because set() pairs rates and motors by index.
      own_.push_back({vmax, amax});
      // The travel is signed: from 500 to 200 it is -300. The own v_max and a_max go along as the
      // ceilings from which the motor's share is taken.
      line.push_back({static_cast<std::int64_t>(move.target) - move.start, vmax, amax});
    }
    std::string why;
    rates_ = linearRates(line, RateDivisors{}, why);
    // An empty list is how linearRates reports refusal, with the reason in `why`.
    if (rates_.vmaxHz.empty()) throw Failure(kExitUsage, "the straight line cannot be run: " + why);
    set(rates_.vmaxHz, rates_.amaxHzPerS);
    applied_ = true;
  }
  // A copy would write the motors' rates back a second time.
  LineRates(const LineRates&) = delete;
  LineRates& operator=(const LineRates&) = delete;
  // Gives the own rates back on a normal end and also when an exception from the move unwinds
  // runMove. A Failure is swallowed here because one leaving a destructor would end the program.
  ~LineRates() {
    if (!applied_) return;
    std::vector<int> vmax;
    std::vector<int> amax;
    for (const auto& own : own_) {
      vmax.push_back(own.first);
      amax.push_back(own.second);
    }
    try {
      set(vmax, amax);
    } catch (const Failure&) {  // the board is gone: nothing to give back
    }
  }
  // Refers into this object, so runMove has to use it before it resets the line.
  const LinearRates& rates() const { return rates_; }

 private:
  // Serves both directions: the constructor passes the line's rates, the destructor the motors'
  // own. Both lists must have one entry for each move, in the same order.
  void set(const std::vector<int>& vmax, const std::vector<int>& amax) const {
    for (std::size_t i = 0; i < moves_.size(); ++i) {
      const auto m = static_cast<std::uint8_t>(moves_[i].motor);
      std::uint8_t status = 0;
      check(setvmax(m, static_cast<std::int16_t>(vmax[i]), &status, options_.timeoutMs),
            "setting v_max of " + motorName(moves_[i].motor));
      check(setamax(m, static_cast<std::uint16_t>(amax[i]), &status, options_.timeoutMs),
            "setting a_max of " + motorName(moves_[i].motor));
    }
  }

  // Both are references to locals of runMove, which declares them before the line and so destroys
  // them after it. The moves must not change meanwhile, or the rates would go back to the wrong
  // motors.
  const Options& options_;
  const std::vector<MoveTrack>& moves_;
  // v_max first, a_max second, as read before the line changed them.
  std::vector<std::pair<int, int>> own_;
  LinearRates rates_;
  bool applied_ = false;
};

// deviation_share is a fraction, not a percentage: runMove multiplies it by 100 for its text, so
// 0.0025 here reads as 0.250 % there.
Value lineValue(const LinearRates& rates, const LineDeviation& deviation) {
  return {{"vmax_hz", rates.vmaxHz},
          {"amax_hz_per_s", rates.amaxHzPerS},
          {"share_error", rates.shareError},
          {"max_deviation_steps", deviation.maxSteps},
          {"deviation_share", deviation.shareOfTravel},
          {"arrival_spread_s", deviation.arrivalSpreadSeconds},
          {"arrival_s", deviation.arrivalSeconds}};
}

// The targets of a move, by motor number or by axis name.
struct MoveRequests {
  // Filled for both kinds of request, so code that needs just the motor numbers need not ask which
  // kind it is. With axes the values are fillers of 0.
  std::vector<MotorValue> motors;
  std::optional<std::vector<AxisRequest>> axes;
  // Kept beside the requests made from it, since runMove goes on using their axis pointers until
  // its final report.
  StageProfile profile;
};

// The first target decides whether the whole list is read as axes or as motor numbers.
MoveRequests parseRequests(const Options& options, const MoveArguments& args) {
  MoveRequests requests;
  // The test for an empty list guards the access to targets[0].
  if (!args.targets.empty() && namesAxis(args.targets[0])) {
    requests.profile = requireStageProfile(options);
    requests.axes = axisRequests(args.targets, requests.profile);
  }
  if (!requests.axes) {
    // A relative distance may span the whole 24-bit range: 8388607 - (-8388608) = 16777215.
    // Whether the sum with the start still fits is checked later, in targetOf.
    requests.motors =
        parseMotorValues(args.targets, args.relative ? -16777215LL : KAVRILO_POSITION_MIN,
                         args.relative ? 16777215LL : KAVRILO_POSITION_MAX);
    return requests;
  }
  // Keeps the order of the axes, so that motors[i] and axes[i] are the same request throughout
  // runMove. The real target comes from axisTarget.
  for (const auto& request : *requests.axes) requests.motors.push_back({request.axis->motor, 0});
  return requests;
}

// The first axis decides the board for the whole move, so the list of axes must not be empty when
// it is present.
Options boardOfAxes(const Options& options, const MoveRequests& requests) {
  return requests.axes ? boardOfAxis(options, *(*requests.axes)[0].axis) : options;
}

// What --plot needs, checked before anything moves: gnuplot, and a file it may write.
void requirePlotPossible(const MoveArguments& args, std::size_t motorCount) {
  // The chart is drawn from the frames of a followed move, which --no-wait does not collect, and
  // from one motor's column of them. The file is tested now so that a bad path does not show up
  // only after the motor has moved.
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
  // With neither option given the function returns without asking the board for its limits.
  if (args.vmaxHz == 0 && args.amaxHzPerS == 0) return;
  const auto m = static_cast<std::uint8_t>(motor);
  const MotorLimits limits = readMotorLimits(options, motor);
  std::uint8_t status = 0;
  // The motor's limit is checked before sending, and the result gets the value after the board has
  // taken it, so the output does not list a rate that was refused.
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

// The comma depends on v_max being there: 2000 and 500 give "v_max 2000 Hz, a_max 500 Hz/s", while
// --amax alone gives just the second part.
std::string speedLimitsText(int motor, const MoveArguments& args) {
  std::string text = motorName(motor) + ":";
  if (args.vmaxHz > 0) text += " v_max " + std::to_string(args.vmaxHz) + " Hz";
  if (args.amaxHzPerS > 0)
    text += std::string(args.vmaxHz > 0 ? "," : "") + " a_max " + std::to_string(args.amaxHzPerS) +
            " Hz/s";
  return text + " (the motor keeps them after the move)\n";
}

// An absolute target was already held to the range when it was parsed. A relative one is summed in
// 64 bits and checked here: from 8388600 a move by 10 gives 8388610, past the 24-bit end at
// 8388607, and is refused.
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
  // One bit for each motor: moves of motors 0 and 2 give 1 | 4 = 5. The targets are indexed by
  // motor number, which must therefore be 0 to 2; a motor not selected leaves its 0 in the command
  // without its bit.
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

// Needs the exact target and velocity 0 from each motor, so one passing through its target does
// not count. frame[i] must belong to moves[i].
bool allArrived(const std::vector<MoveTrack>& moves, const MotionFrame& frame) {
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (frame[i].position != moves[i].target || frame[i].velocity != 0) return false;
  return true;
}

// Returns the frames that followRun collected: the last gives the end positions, and the whole
// series feeds the line's deviation and the chart. standstillLimit is not set here, so the default
// of RunRules holds.
std::vector<MotionFrame> follow(const Options& options, const std::vector<MoveTrack>& moves,
                                const std::vector<int>& motors) {
  const auto display = moveDisplay(moves, options.json);
  RunRules rules;
  rules.finished = [&](const MotionFrame& frame) { return allArrived(moves, frame); };
  // The Failure is caught so that a lost board does not replace the outcome of the run with an
  // error about braking.
  rules.stop = [&] {
    try {
      brakeMotors(options, motors);
    } catch (const Failure&) {  // the board is gone: nothing more to stop
    }
  };
  // Names the first motor that is off its target. The general sentence is for the case where each
  // one reads its target position and yet the run did not count as finished.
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

// Works in a fixed order: arguments, references, targets, rates, readiness, start, follow, report.
// Requests, motors, frames, targets, moves and results share one index, so none of them may be
// sorted or filtered alone.
void runMove(const Options& given, const MoveArguments& args) {
  const MoveRequests parsed = parseRequests(given, args);
  // May name another board than `given`, so the board calls below use this one.
  const Options options = boardOfAxes(given, parsed);
  const std::vector<MotorValue>& requests = parsed.motors;
  requirePlotPossible(args, requests.size());
  if (args.linear && args.noWait)
    throw Failure(kExitUsage,
                  "--linear follows the move to give the motors their own v_max and a_max back "
                  "after it: leave out --no-wait");
  // LineRates would overwrite these values and then take its own readings as what to give back.
  if (args.linear && (args.vmaxHz > 0 || args.amaxHzPerS > 0))
    throw Failure(kExitUsage,
                  "--linear sets each motor's v_max and a_max itself: leave out "
                  "--vmax and --amax");
  BoardSession board(options);
  std::vector<int> motors;
  for (const auto& request : requests) motors.push_back(request.motor);

  // Soft limits are positions, so they mean nothing on a motor whose position is not referenced.
  // The marks are indexed by motor number, not by request.
  if (parsed.axes) {
    const MotorMarks marks = referencedMotors(board);
    for (const auto& request : *parsed.axes)
      requireReferenced(*request.axis, marks[request.axis->motor], args.unreferenced);
  }
  // Targets first: a soft limit refuses the move before anything is set or sent.
  const MotionFrame firstFrame = readMotion(options, motors);
  std::vector<std::int32_t> targets;
  // An axis target is worked out with the profile and the --steps choice, a motor target in plain
  // steps. Both take the position from firstFrame as the start of a relative move.
  for (std::size_t i = 0; i < requests.size(); ++i)
    targets.push_back(parsed.axes ? axisTarget((*parsed.axes)[i], firstFrame[i].position,
                                               args.relative, args.steps)
                                  : targetOf(requests[i], firstFrame[i].position, args.relative));

  Value results = Value::array();
  std::string text;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Value result{{"motor", requests[i].motor}};
    // A move by axis runs at the profile's speed and acceleration, unless --vmax or --amax says.
    if (parsed.axes)
      applyAxisRates(options, *(*parsed.axes)[i].axis, args.vmaxHz != 0, args.amaxHzPerS != 0,
                     result);
    // Comes after the axis's rates. applyAxisRates is told which of the two options were given,
    // and this call then sets those.
    applySpeedLimits(options, args, requests[i].motor, result);
    results.push_back(result);
  }
  // Asked of each motor before the first target goes out, so a motor that refuses by throwing
  // keeps the others from starting too.
  for (const int motor : motors) requireMovable(options, motor);
  // Read again because setting the rates took time. If a motor stood at 100 for a relative move of
  // 50 and now reads 103, its start is 103 but its target stays 150.
  const MotionFrame startFrame = readMotion(options, motors);
  std::vector<MoveTrack> moves;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // A relative move is reckoned from where the motor was when the targets were checked.
    moves.push_back({requests[i].motor, startFrame[i].position, targets[i]});
  }
  if (!options.json && (args.vmaxHz > 0 || args.amaxHzPerS > 0))
    for (const int motor : motors) text += speedLimitsText(motor, args);
  // Written before the motors start, so it precedes the progress display; the text is cleared
  // further down so that emit does not repeat it.
  std::fputs(text.c_str(), stdout);
  // Optional, so that the rates can be given back at a chosen point by reset(). If following the
  // move throws, the destructor does it instead.
  std::optional<LineRates> line;
  // After the loop over the rates: what an axis's profile set there is read as the motor's own and
  // is given back after the line.
  if (args.linear) line.emplace(options, moves);
  startMoves(options, moves);

  // With --no-wait this stays the start frame, so the reported position and velocity are those
  // from just before the start.
  MotionFrame endFrame = startFrame;
  std::vector<MotionFrame> frames;
  if (!args.noWait) {
    frames = follow(options, moves, motors);
    endFrame = frames.back();
  }
  Value lineResult;
  std::string lineText;
  // A line excludes --no-wait, so the frames of a followed move are there to measure.
  if (line) {
    std::vector<std::int32_t> starts;
    std::vector<std::int32_t> ends;
    for (const auto& move : moves) {
      starts.push_back(move.start);
      ends.push_back(move.target);
    }
    const LineDeviation deviation = lineDeviation(frames, starts, ends);
    lineResult = lineValue(line->rates(), deviation);
    char said[160];
    std::snprintf(said, sizeof said,
                  "straight within %.1f steps (%.3f %% of the travel); arrived within %.0f ms of "
                  "each other\n",
                  deviation.maxSteps, 100.0 * deviation.shareOfTravel,
                  1000.0 * deviation.arrivalSpreadSeconds);
    lineText = said;
    // Done once the line's rates have been copied into lineResult, since reset() destroys the
    // object they are read from.
    line.reset();  // the motors' own v_max and a_max again
  }
  text.clear();
  for (std::size_t i = 0; i < moves.size(); ++i) {
    Value& result = results[i];
    result["start"] = moves[i].start;
    result["target"] = moves[i].target;
    result["position"] = endFrame[i].position;
    result["velocity_hz"] = endFrame[i].velocity;
    // Set because follow returned, not by comparing positions again: a move that was not followed
    // counts as not arrived.
    result["arrived"] = !args.noWait;
    // An axis is reported in its own units with the step beside it, and the `continue` skips the
    // text by motor number.
    if (parsed.axes) {
      const AxisProfile& axis = *(*parsed.axes)[i].axis;
      result["axis"] = axis.name;
      result["unit"] = axis.unit;
      result["value"] = userOf(axis.scale, endFrame[i].position);
      text +=
          axis.name + " at " + userText(userOf(axis.scale, endFrame[i].position), axis.unit) +
          " (step " + std::to_string(endFrame[i].position) + ")" +
          (args.noWait ? ", moving to " + userText(userOf(axis.scale, moves[i].target), axis.unit)
                       : std::string()) +
          "\n";
      continue;
    }
    text += args.noWait
                ? motorName(moves[i].motor) + " moving from " + std::to_string(moves[i].start) +
                      " to " + std::to_string(moves[i].target) + "\n"
                : motorName(moves[i].motor) + " at " + std::to_string(endFrame[i].position) + "\n";
  }
  Value done{{"action", "move"}, {"relative", args.relative}, {"motors", results}};
  // Stays null unless --linear ran, so other moves have no "line" entry in their output.
  if (!lineResult.is_null()) done["line"] = lineResult;
  text += lineText;
  // requirePlotPossible allowed exactly one motor and ruled out --no-wait, so column 0 of the
  // frames and moves[0] are the whole move.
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

// The callback shares ownership of the arguments, because CLI11 parses into them and calls back
// after this function has returned. `options` is captured by reference and must outlive the tool.
void addMoveCommand(CLI::App& tool, const Options& options) {
  auto args = std::make_shared<MoveArguments>();
  CLI::App* move = tool.add_subcommand(
      "move",
      "Move motors to positions, showing their progress until they arrive: 'move MOTOR POSITION' "
      "or 'move MOTOR:POSITION...'; with a stage profile 'move AXIS VALUE' in the axis's units");
  move->add_option("TARGETS", args->targets,
                   "MOTOR POSITION, or MOTOR:POSITION for each motor (e.g. 0:4000 1:-200): "
                   "microsteps, 24-bit signed; or AXIS VALUE / AXIS:VALUE in the units of the "
                   "stage profile, within its soft limits; the motors start together")
      ->required();
  move->add_flag("--linear", args->linear,
                 "a straight line: each motor's v_max and a_max scaled by its share of the longest "
                 "travel, so that the motors arrive together; their own are set back after");
  move->add_flag("--unreferenced", args->unreferenced,
                 "move an axis with soft limits although its position is not referenced (not "
                 "homed or set since the board appeared)");
  move->add_flag("--steps", args->steps,
                 "values after axis names are microsteps, not units (the soft limits still hold)");
  move->add_flag("--relative", args->relative, "positions are distances from where the motors are");
  move->add_flag("--no-wait", args->noWait,
                 "start the move and return; 'kavrilo wait' waits for it");
  // The upper end is the largest signed 16-bit value, the type in which v_max is read and written.
  // What the motor itself allows is checked in applySpeedLimits, once the board can be asked.
  move->add_option("--vmax", args->vmaxHz,
                   "set the motors' maximum velocity in Hz (microsteps per second) first; it stays "
                   "set after the move")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 32767));
  // a_max is an unsigned 16-bit value, hence 65535 as the upper end.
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
