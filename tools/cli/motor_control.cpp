/*
 * Sends the board the command sequences behind checking, braking, jogging to a limit and
 * repositioning a motor. Nothing is remembered between calls: each function reads what it needs
 * from the board and hands each library result to check together with the words for what was being
 * done. Braking has two stages: brakeMotor starts it and reports the expected rest, then
 * brakeMotors finishes the motors that were jogging. refuseJogAtLimit belongs before
 * startLimitJog, which does not look at the position itself.
 */
#include "motor_control.h"

#include <cstdlib>

#include "failure.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace kavcli {

namespace {
// Longer than any braking from the largest velocity at a usable acceleration takes.
constexpr std::uint32_t kBrakingWaitMs = 30000;
}  // namespace

std::string motorName(int motor) { return "motor " + std::to_string(motor); }

// One command fetches the states of all the motors, and `motor` then picks its byte, so it must
// lie in 0..KAVRILO_MOTOR_COUNT-1.
std::uint8_t readHomingState(const Options& options, int motor) {
  std::uint8_t states[KAVRILO_MOTOR_COUNT] = {};
  check(gethomingstate(&states[0], &states[1], &states[2], options.timeoutMs),
        "reading the homing state");
  return states[motor];
}

void requireMovable(const Options& options, int motor) {
  const auto m = static_cast<std::uint8_t>(motor);
  std::uint8_t status = 0;
  std::int32_t target = 0;
  check(getxtarget(m, &status, &target, options.timeoutMs),
        "reading the target of " + motorName(motor));
  // Writing back the target just read is a probe: it asks for no new move, yet the board refuses
  // it when it would refuse a real one. That refusal is reported before the mode is looked at.
  check(setxtarget(m, target, &status, options.timeoutMs), "moving " + motorName(motor));
  std::uint8_t mode = 0;
  check(getmode(m, &mode, &status, options.timeoutMs), "reading the mode of " + motorName(motor));
  if (mode != KAVRILO_RAMP_MODE_RAMP)
    throw Failure(kExitCommandFailed, motorName(motor) + " is not in ramp mode (mode " +
                                          std::to_string(mode) + "): 'kavrilo params set " +
                                          std::to_string(motor) + " mode 0' sets it");
  // The two checks below see only what the board holds, so a value given with --vmax or --amax
  // must be written before this function is called.
  std::int16_t vmax = 0;
  check(getvmax(m, &status, &vmax, options.timeoutMs), "reading v_max of " + motorName(motor));
  if (vmax <= 0)
    throw Failure(kExitUsage, motorName(motor) + " has a maximum velocity of 0 Hz: give --vmax HZ");
  std::uint16_t amax = 0;
  check(getamax(m, &status, &amax, options.timeoutMs), "reading a_max of " + motorName(motor));
  if (amax == 0)
    throw Failure(kExitUsage,
                  motorName(motor) + " has an acceleration of 0 Hz/s: give --amax HZ/S");
}

BrakedMotor brakeMotor(const Options& options, int motor) {
  const auto m = static_cast<std::uint8_t>(motor);
  const std::string what = "stopping " + motorName(motor);
  std::uint8_t status = 0;
  std::uint8_t mode = 0;
  // Mode and homing state have to be read before the stop: it aborts a homing run, after which the
  // two cases could no longer be told apart.
  check(getmode(m, &mode, &status, options.timeoutMs), what);
  const bool homing = KAVRILO_HOMING_RUNNING(readHomingState(options, motor));
  BrakedMotor braked;
  check(kavrilo_stop(m, &braked.rest, options.timeoutMs), what);
  // Velocity mode during a homing run belongs to that run, so it does not count as a jog.
  braked.jogging = mode == KAVRILO_RAMP_MODE_VELOCITY && !homing;
  return braked;
}

std::vector<std::int32_t> brakeMotors(const Options& options, const std::vector<int>& motors) {
  std::vector<std::int32_t> rests;
  std::vector<std::size_t> jogging;
  // All of them brake at once; then a jogged motor is waited for and put back in ramp mode.
  for (const int motor : motors) {
    const BrakedMotor braked = brakeMotor(options, motor);
    // The size before the push is this motor's place in both `motors` and `rests`. With motors {0,
    // 2} and only motor 2 jogging, 1 is stored, and the loop below halts motors[1] and overwrites
    // rests[1].
    if (braked.jogging) jogging.push_back(rests.size());
    rests.push_back(braked.rest);
  }
  // The waits come one after another, but the motors are already braking together, so the whole
  // takes about as long as the slowest of them.
  for (const std::size_t at : jogging) {
    const auto m = static_cast<std::uint8_t>(motors[at]);
    check(kavrilo_halt(m, kBrakingWaitMs, &rests[at], options.timeoutMs),
          "stopping " + motorName(motors[at]));
  }
  return rests;
}

std::int32_t refuseJogAtLimit(const Options& options, int motor, const std::string& who,
                              int velocityHz, std::int32_t limitSteps,
                              const std::string& limitText) {
  std::uint8_t status = 0;
  std::int32_t position = 0;
  check(getxactual(static_cast<std::uint8_t>(motor), &status, &position, options.timeoutMs),
        "reading the position of " + who);
  // The limit is the one lying in the jog's direction. With an upper limit of 4000, +200 Hz passes
  // from 3900 and is refused from 4000; with a lower limit of 0, -200 Hz is refused from 0. A
  // velocity of 0 is never refused.
  if ((velocityHz > 0 && position >= limitSteps) || (velocityHz < 0 && position <= limitSteps))
    throw Failure(kExitUsage, who + " stands at or beyond the soft limit " + limitText +
                                  ": it cannot jog further that way; nothing was moved");
  return position;
}

void startLimitJog(const Options& options, int motor, const std::string& who, int velocityHz,
                   std::int32_t limitSteps) {
  const auto m = static_cast<std::uint8_t>(motor);
  std::uint8_t status = 0;
  // Only the size of the velocity is used: in ramp mode the direction follows from where the limit
  // lies. The target is written last, so that the motor sets off for the limit with the jog's
  // speed and mode already in force.
  check(kavrilo_setvmax_checked(m, std::abs(velocityHz), &status, options.timeoutMs),
        "setting v_max of " + who);
  check(setmode(m, KAVRILO_RAMP_MODE_RAMP, &status, options.timeoutMs), "jogging " + who);
  check(setxtarget(m, limitSteps, &status, options.timeoutMs), "jogging " + who);
}

void setMotorPosition(const Options& options, int motor, std::int32_t position) {
  const auto m = static_cast<std::uint8_t>(motor);
  std::uint8_t status = 0;
  std::int16_t velocity = 0;
  check(getvactual(m, &status, &velocity, options.timeoutMs),
        "reading the velocity of " + motorName(motor));
  // The velocity is signed, so comparing with zero catches both directions, and nothing has been
  // written by then.
  if (velocity != 0)
    throw Failure(kExitCommandFailed, motorName(motor) + " is moving (" + std::to_string(velocity) +
                                          " Hz): stop it first with 'kavrilo stop " +
                                          std::to_string(motor) + "'");
  check(initposition(m, position, &status, options.timeoutMs),
        "setting the position of " + motorName(motor));
}

}  // namespace kavcli
