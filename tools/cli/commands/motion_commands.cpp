// stop: brakes motors. zero, set-position: give a motor at rest a new position. wait: until
// motors arrive or their homing runs end. jog: drives a motor at a velocity until stopped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "arguments.h"
#include "axis_targets.h"
#include "board_session.h"
#include "commands.h"
#include "completion_values.h"
#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "motion_run.h"
#include "motor_control.h"
#include "motor_limits.h"
#include "reference_marks.h"
#include "output.h"

namespace kavcli {

namespace {

// As long as a move may stand still before its target counts as out of reach.
constexpr std::chrono::milliseconds kStandstillLimit{3000};
// Poll spacing handed to kavrilo_wait. Against the 3000 ms limit above, a motor standing short of
// its target is seen at most about 150 times before the wait gives up.
constexpr std::uint32_t kPollMs = 20;

// Shared by stop and wait. For stop an empty list means all motors; for wait the option is
// required, so the list arrives filled.
struct MotorListArguments {
  std::vector<std::string> motors;
  int waitMs = 0;  // wait --timeout: 0 without bound
};

// Reports the rest positions that brakeMotors returns. They are matched by index: rests[i] has to
// belong to motors[i].
void runStop(const Options& options, const MotorListArguments& args) {
  const std::vector<int> motors =
      parseMotors(args.motors.empty() ? std::vector<std::string>{"all"} : args.motors);
  BoardSession board(options);
  Value stopped = Value::array();
  std::string text;
  const std::vector<std::int32_t> rests = brakeMotors(options, motors);
  for (std::size_t i = 0; i < motors.size(); ++i) {
    stopped.push_back({{"motor", motors[i]}, {"stop_position", rests[i]}});
    text += motorName(motors[i]) + " stops at " + std::to_string(rests[i]) + "\n";
  }
  emit(options, {{"action", "stop"}, {"motors", stopped}}, text);
}

// The zero command fills in the motor alone, so the default position 0 is the value it sends;
// set-position fills in both.
struct PositionArguments {
  int motor = 0;
  std::int32_t position = 0;
};

// Runs both zero and set-position. The mark comes after the set, so a Failure thrown while setting
// the position means no mark is made.
void runSetPosition(const Options& options, const PositionArguments& args) {
  BoardSession board(options);
  setMotorPosition(options, args.motor, args.position);
  markReferenced(board, args.motor);
  // Read back from the board, so the output shows the position the motor has now and not merely
  // the one asked for.
  const std::int32_t now = readMotion(options, {args.motor}).front().position;
  emit(options, {{"action", "set_position"}, {"motor", args.motor}, {"position", now}},
       motorName(args.motor) + " is now at " + std::to_string(now) + "\n");
}

// Needs frame[i] to belong to motors[i], so pass the frame that readMotion gave for the same list.
// The comma goes before each entry but the first.
std::string positionsText(const std::vector<int>& motors, const MotionFrame& frame) {
  std::string where;
  for (std::size_t i = 0; i < motors.size(); ++i)
    where += (i ? ", " : "") + motorName(motors[i]) + " at " + std::to_string(frame[i].position);
  return where;
}

// What a wait watches while the library polls a motor: Ctrl-C, and a motor that stands still
// short of its target (a reference switch stopped it), which would never arrive.
struct WaitWatch {
  using Clock = std::chrono::steady_clock;
  // Time of the last poll that saw motion. It starts at construction, which is why runWait makes a
  // new watch for each motor: an old one would count the time spent on the motor before.
  Clock::time_point lastMotion = Clock::now();
  // State from the latest poll. It outlives the wait, and the messages in runWait take the
  // position and the target from it.
  KavriloMotorState last{};
  bool seen = false;
  // Tells runWait which of two causes cancelled the wait, since a standstill and Ctrl-C come back
  // as the same result code.
  bool standstill = false;

  // Static, with the library's calling convention, because it is passed as a plain function
  // pointer; the watch itself comes in through `user`. Returning 1 cancels the wait, 0 lets it go
  // on.
  static std::int32_t KAVRILO_CALL onPoll(std::uint8_t, const KavriloMotorState* state,
                                          void* user) {
    auto& watch = *static_cast<WaitWatch*>(user);
    const auto now = Clock::now();
    // The first poll counts as motion because `last` holds nothing to compare with yet. Position
    // is compared besides velocity, so a motor that crept on between two polls counts as moving
    // even if both read velocity 0.
    if (!watch.seen || state->velocity_hz != 0 || state->position != watch.last.position)
      watch.lastMotion = now;
    watch.seen = true;
    watch.last = *state;
    // Strictly more than the limit: last motion at 10.00 s gives no standstill at 13.00 s, but
    // does at 13.02 s. A homing run is exempt, so a pause within it does not end the wait.
    watch.standstill =
        now - watch.lastMotion > kStandstillLimit && !KAVRILO_HOMING_RUNNING(state->homing_state);
    return watch.standstill || host::interrupted() ? 1 : 0;
  }
};

// Waits for the motors one after another, all against one deadline. The first motor that fails
// ends the command with a Failure; the summary is written after the last one has arrived.
void runWait(const Options& options, const MotorListArguments& args) {
  const std::vector<int> motors = parseMotors(args.motors);
  BoardSession board(options);
  using Clock = std::chrono::steady_clock;
  // Without --timeout the bound is 0x7FFFFFFF ms, about 24.8 days, which still fits the unsigned
  // 32-bit argument of kavrilo_wait.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(args.waitMs > 0 ? args.waitMs : 0x7FFFFFFF);
  for (const int motor : motors) {
    // What remains for this motor. With --timeout 5000, if motor 0 takes 3000 ms, motor 1 gets
    // about 2000 ms.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    WaitWatch watch;
    // A deadline already passed makes `left` negative; without the floor at 0 the cast to unsigned
    // would turn it into a wait of many days. options.timeoutMs is separate: it bounds a board
    // command, not the wait.
    const std::int32_t result = kavrilo_wait(
        static_cast<std::uint8_t>(motor), static_cast<std::uint32_t>(std::max<long long>(left, 0)),
        kPollMs, &WaitWatch::onPoll, &watch, options.timeoutMs);
    if (result == SUCCESS) continue;
    const MotionFrame frame = readMotion(options, motors);
    if (result == KAVRILO_ERR_WAIT_TIMEOUT)
      throw Failure(kExitCommandFailed,
                    "the motors did not arrive within " + std::to_string(args.waitMs) + " ms (" +
                        positionsText(motors, frame) + ")",
                    result);
    // Must come before the plain cancelled case below, which would otherwise report a standstill
    // as an interruption. If both happen in one poll, the standstill is reported.
    if (result == KAVRILO_ERR_WAIT_CANCELLED && watch.standstill)
      throw Failure(kExitCommandFailed,
                    motorName(motor) + " stands still at " + std::to_string(watch.last.position) +
                        " short of its target " + std::to_string(watch.last.target) +
                        ": a reference switch may have stopped it ('kavrilo status')");
    // With the standstill ruled out, Ctrl-C is the cause left. No brake is sent here: giving up
    // the wait leaves the motion alone, as the message says.
    if (result == KAVRILO_ERR_WAIT_CANCELLED)
      throw interruptedFailure("interrupted while waiting; the motors go on");
    // Found by the library itself and not by the watch, so it has its own code and names further
    // causes.
    if (result == KAVRILO_ERR_NOT_AT_TARGET)
      throw Failure(kExitCommandFailed,
                    motorName(motor) + " stands still at " + std::to_string(watch.last.position) +
                        " short of its target " + std::to_string(watch.last.target) +
                        ": a reference switch holds it, or it is in velocity or hold mode "
                        "('kavrilo status')",
                    result);
    check(result, "waiting for " + motorName(motor));
  }
  // Read anew once the waits are over, so the positions of motors that arrived early are as
  // current as that of the last one.
  const MotionFrame frame = readMotion(options, motors);
  Value ended = Value::array();
  std::string text;
  for (std::size_t i = 0; i < motors.size(); ++i) {
    ended.push_back({{"motor", motors[i]}, {"position", frame[i].position}});
    text += motorName(motors[i]) + " at " + std::to_string(frame[i].position) + "\n";
  }
  emit(options, {{"action", "wait"}, {"motors", ended}}, text);
}

// Both values stay text because their meaning depends on the motor argument: runJog asks namesAxis
// and then has them parsed as numbers for a motor or as a speed in units for an axis.
struct JogArguments {
  std::string motor;     // a motor number, or an axis of the stage profile
  std::string velocity;  // Hz for a motor; units/s for an axis
  bool noWait = false;
  bool unreferenced = false;
};

// What a jog runs: a motor at a velocity, and for an axis with soft limits the limit it runs to
// as a move, so that it stops there by itself even when this program is gone.
struct JogPlan {
  // A copy, since a jog by axis may run with other options than those given (see boardOfAxis).
  // VmaxGivenBack refers to this member, so the plan has to outlive it.
  Options options;
  int motor = 0;
  // Signed: the sign is the direction in steps, after the axis's own sign has been applied.
  int velocityHz = 0;
  // Being set is what marks a jog to a limit. startJog, the v_max handling and the end condition
  // in runJog all branch on it.
  std::optional<std::int32_t> limitSteps;
  std::string limitText;            // "40 mm"
  // Held by value because the profile it comes from is local to axisJog and gone once the plan is
  // returned.
  std::optional<AxisProfile> axis;  // the profile's, for a jog by axis
};

// Leaves limitSteps and axis empty, which makes startJog use velocity mode.
JogPlan motorJog(const Options& options, const JogArguments& args) {
  const auto motor = parseInteger(args.motor, 0, 2);
  if (!motor) throw Failure(kExitUsage, "MOTOR: '" + args.motor + "' is not 0, 1 or 2");
  // These bounds let startJog narrow the velocity to 16 bits without changing it.
  const auto velocity = parseInteger(args.velocity, -32767, 32767);
  if (!velocity)
    throw Failure(kExitUsage,
                  "VELOCITY: '" + args.velocity + "' is not a whole number of Hz, -32767 to 32767");
  return {options,     static_cast<int>(*motor), static_cast<int>(*velocity), std::nullopt, "",
          std::nullopt};
}

// Turns a speed in the axis's units into signed Hz, and picks the soft limit that lies in the
// direction of travel, if the axis has limits.
JogPlan axisJog(const Options& options, const JogArguments& args) {
  const StageProfile profile = requireStageProfile(options);
  const AxisProfile& axis = requireAxis(profile, args.motor);
  char* end = nullptr;
  const double unitsPerSecond = std::strtod(args.velocity.c_str(), &end);
  // strtod stops at the first character it cannot use, so "5mm" fails on *end. "inf", "nan" and an
  // overflowing "1e999" fail on isfinite. Speed 0 has no direction and so no limit to run to.
  if (args.velocity.empty() || *end != '\0' || !std::isfinite(unitsPerSecond) ||
      unitsPerSecond == 0.0)
    throw Failure(kExitUsage, "VELOCITY: '" + args.velocity + "' is not a speed in " + axis.unit +
                                  "/s other than 0");
  std::string why;
  // The conversion gets the magnitude alone; the direction is worked out apart and multiplied back
  // in below.
  const auto rate =
      rateOnBoard(RateKind::Velocity, axis.scale, std::fabs(unitsPerSecond), RateDivisors{}, why);
  if (!rate) throw Failure(kExitUsage, axis.name + ": the speed " + why);
  // The direction in steps: the user's sign, turned by the axis's.
  const int direction = (unitsPerSecond > 0 ? 1 : -1) * axis.scale.sign;
  // Example: -2 units/s on an axis whose sign is -1 gives direction -1 * -1 = 1, so the motor runs
  // at positive Hz.
  JogPlan plan{
      boardOfAxis(options, axis), axis.motor, direction * rate->askedHz, std::nullopt, "", axis};
  if (axis.limits) {
    // Chosen by the user's sign, not by the direction in steps. In the example of -2 units/s on a
    // reversed axis the lower limit is the right one, though the step count rises toward it.
    const double limit = unitsPerSecond > 0 ? axis.limits->upper : axis.limits->lower;
    plan.limitSteps = limitStepOf(axis.scale, limit, unitsPerSecond > 0);
    plan.limitText = userText(limit, axis.unit);
  }
  return plan;
}

// Sets a motor's v_max back to `vmax` when it goes out of scope (none for a negative one). Said
// best-effort: it runs after the run ended, also when the board went away meanwhile.
class VmaxGivenBack {
 public:
  VmaxGivenBack(const Options& options, int motor, int vmax)
      : options_(options), motor_(motor), vmax_(vmax) {}
  // A copy would send v_max a second time when it is destroyed.
  VmaxGivenBack(const VmaxGivenBack&) = delete;
  VmaxGivenBack& operator=(const VmaxGivenBack&) = delete;
  // Reports a failure on stderr instead of throwing, since an exception leaving a destructor ends
  // the program.
  ~VmaxGivenBack() {
    if (vmax_ < 0) return;
    std::uint8_t status = 0;
    if (kavrilo_setvmax_checked(static_cast<std::uint8_t>(motor_), vmax_, &status,
                                options_.timeoutMs) != SUCCESS)
      std::fprintf(stderr, "kavrilo: %s keeps the jog's v_max: the board did not take %d Hz\n",
                   motorName(motor_).c_str(), vmax_);
  }

 private:
  // A reference: the options must live longer than this object.
  const Options& options_;
  int motor_;
  int vmax_;
};

// Starts the jog: in velocity mode for a motor, as a move to the limit at the jog's speed for an
// axis with soft limits (inside them, or refused).
void startJog(const JogPlan& plan) {
  const Options& options = plan.options;
  const auto m = static_cast<std::uint8_t>(plan.motor);
  std::uint8_t status = 0;
  // The refusal comes before the start, so a jog that refuseJogAtLimit rejects by throwing never
  // reaches startLimitJog. This branch returns without touching velocity mode.
  if (plan.limitSteps) {
    const std::string who = motorName(plan.motor);
    refuseJogAtLimit(options, plan.motor, who, plan.velocityHz, *plan.limitSteps, plan.limitText);
    startLimitJog(options, plan.motor, who, plan.velocityHz, *plan.limitSteps);
    return;
  }
  // In velocity mode the chip drives the motor at v_target, within v_max.
  check(setvtarget(m, static_cast<std::int16_t>(plan.velocityHz), &status, options.timeoutMs),
        "setting the velocity of " + motorName(plan.motor));
  // After v_target, so that the motor enters velocity mode with the new speed and not with
  // whatever v_target held before.
  check(setmode(m, KAVRILO_RAMP_MODE_VELOCITY, &status, options.timeoutMs),
        "jogging " + motorName(plan.motor));
}

// Checks come first: reference, speed and homing are judged before startJog sends anything. Then
// the jog is either left running (--no-wait) or followed until it ends.
void runJog(const Options& given, const JogArguments& args) {
  const JogPlan plan = namesAxis(args.motor) ? axisJog(given, args) : motorJog(given, args);
  // From here on the plan's options count, not `given`: for an axis they may name another board.
  const Options& options = plan.options;
  // Declared before givenBack and so destroyed after it: the session is still there when v_max is
  // sent back.
  BoardSession board(options);
  // A soft limit is a step position, which means something only if the motor's position is
  // referenced. plan.axis is filled here, because axisJog, the one place that sets limitSteps,
  // sets it too.
  if (plan.limitSteps)
    requireReferenced(*plan.axis, referencedMotors(board)[static_cast<std::size_t>(plan.motor)],
                      args.unreferenced);
  const auto m = static_cast<std::uint8_t>(plan.motor);
  const MotorLimits limits = readMotorLimits(options, plan.motor);
  requireWithin("VELOCITY", std::abs(plan.velocityHz), limits.maxVelocityHz, "Hz", plan.motor);
  if (KAVRILO_HOMING_RUNNING(readHomingState(options, plan.motor)))
    throw Failure(kExitCommandFailed,
                  "a homing run of " + motorName(plan.motor) +
                      " is going on: wait for it, or stop it with 'kavrilo stop " +
                      std::to_string(plan.motor) + "'",
                  ERR_HOMING_IN_PROCESS);
  std::uint8_t status = 0;
  std::int16_t vmax = 0;
  // Has to be read before startJog, since a jog to a limit replaces v_max with its own speed and
  // this is the value to give back.
  check(getvmax(m, &status, &vmax, options.timeoutMs), "reading v_max of " + motorName(plan.motor));
  startJog(plan);
  // The speed to report. In velocity mode v_max caps it: -5000 Hz asked with v_max 2000 gives
  // -2000. A jog to a limit brings its own v_max and is reported as planned.
  const int velocity = !plan.limitSteps && std::abs(plan.velocityHz) > vmax
                           ? (plan.velocityHz < 0 ? -vmax : vmax)
                           : plan.velocityHz;
  std::string limited = plan.limitSteps ? " to the soft limit " + plan.limitText : "";
  if (velocity != plan.velocityHz)
    limited = " (limited to v_max " + std::to_string(vmax) + " Hz; 'kavrilo params set " +
              std::to_string(plan.motor) + " vmax HZ' raises it)";
  Value started{{"action", "jog"}, {"motor", plan.motor}, {"velocity_hz", velocity}};
  if (plan.limitSteps) started["limit"] = *plan.limitSteps;
  // Returns before givenBack exists, so nothing resets v_max and the motor keeps running after the
  // program ends.
  if (args.noWait) {
    started["running"] = true;
    emit(options, started,
         motorName(plan.motor) + " jogging at " + std::to_string(velocity) + " Hz" + limited +
             "; 'kavrilo stop " + std::to_string(plan.motor) + "' stops it" +
             (plan.limitSteps ? " (v_max stays at the jog's speed)" : "") + "\n");
    return;
  }
  if (!options.json)
    std::printf("%s jogging at %d Hz%s; Ctrl-C stops it\n", motorName(plan.motor).c_str(), velocity,
                limited.c_str());
  // A jog to a soft limit that this program follows gives the motor its own v_max back when it
  // ends, at the limit or stopped; one left running (--no-wait) keeps the jog's speed.
  const VmaxGivenBack givenBack(options, plan.motor, plan.limitSteps ? vmax : -1);
  const auto display = runningDisplay("jogging", plan.motor, options.json);
  RunRules rules;
  // Without a soft limit this stays false, so a jog in velocity mode goes on until it is stopped
  // or found standing still. Velocity must be 0 as well, so reading the limit position while still
  // moving is not the end.
  rules.finished = [&](const MotionFrame& frame) {
    return plan.limitSteps && frame.front().position == *plan.limitSteps &&
           frame.front().velocity == 0;
  };
  rules.stop = [&] { brakeMotors(options, {plan.motor}); };
  // The same length as kStandstillLimit but written separately: a change to one does not reach the
  // other.
  rules.standstillLimit = std::chrono::milliseconds(3000);
  // Brakes as well as describing: the order to jog still stands on the board, although the motor
  // does not move.
  rules.standstillMessage = [&](const MotionFrame& frame) {
    brakeMotors(options, {plan.motor});
    return motorName(plan.motor) + " stands still at " + std::to_string(frame.front().position) +
           ": a reference switch may have stopped it ('kavrilo status')";
  };
  const auto frames = followRun(options, {plan.motor}, *display, rules);
  // A jog in velocity mode has no end position to report and writes no result here.
  if (plan.limitSteps)
    emit(options,
         {{"action", "jog"},
          {"motor", plan.motor},
          {"position", frames.back().front().position},
          {"at_limit", true}},
         motorName(plan.motor) + " stopped at the soft limit (step " +
             std::to_string(frames.back().front().position) + ")\n");
}

}  // namespace

// The callbacks run after this function has returned. Each holds its arguments through a
// shared_ptr, which keeps the storage CLI11 parses into alive, while `options` is held by
// reference and must outlive the tool.
void addMotionCommands(CLI::App& tool, const Options& options) {
  auto stopArgs = std::make_shared<MotorListArguments>();
  CLI::App* stop = tool.add_subcommand(
      "stop",
      "Brake motors at their acceleration (all three if none is named); aborts a homing run");
  offerValues(
      stop,
      stop->add_option("MOTOR", stopArgs->motors, "motor numbers 0, 1, 2, or all (the default)"),
      kMotorsOrAllWords);
  stop->callback([&options, stopArgs] { runStop(options, *stopArgs); });

  // No position option is added for zero, so its position keeps the default 0.
  auto zeroArgs = std::make_shared<PositionArguments>();
  CLI::App* zero =
      tool.add_subcommand("zero", "Make a motor's present position 0 (the motor must be at rest)");
  addMotorArgument(zero, zeroArgs->motor);
  zero->callback([&options, zeroArgs] { runSetPosition(options, *zeroArgs); });

  auto positionArgs = std::make_shared<PositionArguments>();
  CLI::App* setPosition =
      tool.add_subcommand("set-position", "Give a motor at rest a new position, without moving it");
  addMotorArgument(setPosition, positionArgs->motor);
  // CLI11 runs the transform before the check, so a hexadecimal value is converted first and then
  // compared with the range as a number.
  setPosition
      ->add_option("POSITION", positionArgs->position, "new position in microsteps (24-bit signed)")
      ->required()
      ->transform(decimalOrHex())
      ->check(CLI::Range(KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX));
  setPosition->callback([&options, positionArgs] { runSetPosition(options, *positionArgs); });

  auto waitArgs = std::make_shared<MotorListArguments>();
  CLI::App* wait = tool.add_subcommand(
      "wait", "Wait until motors stand at their targets or their homing runs have ended");
  offerValues(
      wait,
      wait->add_option("MOTOR", waitArgs->motors, "motor numbers 0, 1, 2, or all")->required(),
      kMotorsOrAllWords);
  // The range starts at 1, which keeps 0 free to mean that no timeout was given. The upper end is
  // 24 hours in milliseconds.
  wait->add_option(
          "--timeout", waitArgs->waitMs,
          "give up after this many milliseconds (exit code 1); the time each board command "
          "may take is then set with --timeout before the command's name")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 86400000));
  wait->callback([&options, waitArgs] { runWait(options, *waitArgs); });

  auto jogArgs = std::make_shared<JogArguments>();
  CLI::App* jog = tool.add_subcommand("jog",
                                      "Drive a motor at a velocity (velocity mode) until Ctrl-C, "
                                      "or with --no-wait until 'kavrilo stop'");
  jog->add_option("MOTOR", jogArgs->motor,
                  "motor number: 0, 1 or 2; or an axis of the stage profile, which jogs as a move "
                  "to its soft limit and stops there")
      ->required();
  jog->add_option("VELOCITY", jogArgs->velocity,
                  "velocity in Hz, negative toward the left; for an axis in its units/s")
      ->required();
  jog->add_flag("--no-wait", jogArgs->noWait, "start the motor and return");
  jog->add_flag("--unreferenced", jogArgs->unreferenced,
                "jog an axis with soft limits although its position is not referenced");
  jog->callback([&options, jogArgs] { runJog(options, *jogArgs); });
}

}  // namespace kavcli
