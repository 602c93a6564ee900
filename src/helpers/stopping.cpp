#include "helpers/stopping.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "helpers/waiting.h"
#include "kavrilo/helpers.h"

namespace kav::helpers {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kHaltPollMs = 10;

struct Motion {
  std::int32_t position = 0;
  std::int32_t velocityHz = 0;
  std::int32_t leadSteps = 0;  // how far it runs during one exchange
};

// Position and velocity in one command; the exchange's duration tells how far the motor runs
// before a command sent next takes effect.
std::int32_t readMotion(std::uint8_t motor, Motion& motion, std::uint32_t timeout) noexcept {
  std::int32_t x[KAVRILO_MOTOR_COUNT] = {};
  std::int16_t hz[KAVRILO_MOTOR_COUNT] = {};
  std::uint8_t status = 0;
  const auto started = Clock::now();
  const std::int32_t result =
      getxvactual(&x[0], &x[1], &x[2], &hz[0], &hz[1], &hz[2], &status, timeout);
  if (result != SUCCESS) return result;
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  motion.position = x[motor];
  motion.velocityHz = hz[motor];
  motion.leadSteps = static_cast<std::int32_t>(std::ceil(std::abs(motion.velocityHz) * seconds));
  return SUCCESS;
}

}  // namespace

std::int32_t restPosition(std::int32_t position, std::int32_t velocityHz,
                          std::int32_t accelerationHzPerS, std::int32_t leadSteps) noexcept {
  if (velocityHz == 0) return position;
  double distance = std::abs(static_cast<double>(leadSteps));
  if (accelerationHzPerS > 0) {
    const double v = velocityHz;
    distance += std::ceil(v * v / (2.0 * accelerationHzPerS));
  }
  const double rest = position + (velocityHz > 0 ? distance : -distance);
  return static_cast<std::int32_t>(
      std::clamp(rest, double{KAVRILO_POSITION_MIN}, double{KAVRILO_POSITION_MAX}));
}

bool keepsItsTarget(std::int32_t position, std::int32_t target, std::int32_t rest) noexcept {
  const std::int64_t braking = std::int64_t{rest} - position;
  const std::int64_t toTarget = std::int64_t{target} - position;
  if (braking == 0) return toTarget == 0;
  if ((toTarget > 0) != (braking > 0) && toTarget != 0) return false;
  // The estimate of the rest position wanders by a few steps while the ramp brakes; a target
  // within that of it is the one the motor is braking to.
  const std::int64_t slack = 2 + std::llabs(braking) / 20;
  return std::llabs(toTarget) <= std::llabs(braking) + slack;
}

std::int32_t stopMotor(std::uint8_t motor, Stopped& stopped, std::uint32_t timeout) noexcept {
  std::uint8_t homing[KAVRILO_MOTOR_COUNT] = {};
  std::int32_t result = gethomingstate(&homing[0], &homing[1], &homing[2], timeout);
  if (result != SUCCESS) return result;
  std::uint8_t status = 0;
  std::uint16_t acceleration = 0;
  if ((result = getamax(motor, &status, &acceleration, timeout)) != SUCCESS) return result;
  std::uint8_t mode = 0;
  if ((result = getmode(motor, &mode, &status, timeout)) != SUCCESS) return result;
  Motion motion;
  if ((result = readMotion(motor, motion, timeout)) != SUCCESS) return result;
  // Without a ramp (hold mode) or without an acceleration to brake with, only an immediate
  // stop ends the motion.
  const bool cannotBrake =
      mode == KAVRILO_RAMP_MODE_HOLD || (acceleration == 0 && motion.velocityHz != 0);
  const std::int32_t rest = restPosition(motion.position, motion.velocityHz,
                                         cannotBrake ? 0 : acceleration, motion.leadSteps);

  if (KAVRILO_HOMING_RUNNING(homing[motor])) {
    // The board refuses motion commands during its run; it brakes the motor when told to end it.
    result = aborthoming(motor, timeout);
  } else {
    const bool positioning = mode == KAVRILO_RAMP_MODE_RAMP || mode == KAVRILO_RAMP_MODE_SOFT;
    std::int32_t target = rest;
    if (positioning && !cannotBrake) {
      // A motor already bound for a target no further than where braking now ends (the end of a
      // move, or an earlier stop) keeps it: moving the target at every stop would keep a braking
      // motor chasing a rest position that moves ahead of it.
      std::int32_t current = 0;
      if ((result = getxtarget(motor, &status, &current, timeout)) != SUCCESS) return result;
      if (keepsItsTarget(motion.position, current, rest)) target = current;
    }
    if (positioning && target != rest) {
      stopped = {target, false};
      return SUCCESS;
    }
    if (positioning) result = setxtarget(motor, rest, &status, timeout);
    if (mode == KAVRILO_RAMP_MODE_VELOCITY) result = setvtarget(motor, 0, &status, timeout);
    if (result == SUCCESS && cannotBrake) result = setvactual(motor, 0, &status, timeout);
  }
  if (result == SUCCESS)
    stopped = {rest, mode == KAVRILO_RAMP_MODE_VELOCITY && !KAVRILO_HOMING_RUNNING(homing[motor])};
  return result;
}

std::int32_t haltMotor(std::uint8_t motor, std::uint32_t waitMs, std::int32_t& restAt,
                       std::uint32_t timeout) noexcept {
  Stopped stopped;
  std::int32_t result = stopMotor(motor, stopped, timeout);
  if (result != SUCCESS) return result;
  WaitRequest standing{motor, waitMs, kHaltPollMs, nullptr, nullptr, timeout, WaitUntil::Standing};
  if ((result = waitUntilSettled(standing)) != SUCCESS) return result;
  std::uint8_t status = 0;
  std::int32_t position = 0;
  if ((result = getxactual(motor, &status, &position, timeout)) != SUCCESS) return result;
  if (stopped.velocityRun) {
    if ((result = setxtarget(motor, position, &status, timeout)) != SUCCESS) return result;
    if ((result = setmode(motor, KAVRILO_RAMP_MODE_RAMP, &status, timeout)) != SUCCESS)
      return result;
  }
  restAt = position;
  return SUCCESS;
}

}  // namespace kav::helpers
