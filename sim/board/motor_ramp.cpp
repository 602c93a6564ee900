/*
 * Advances one motor by a slice of chip clocks. stepMotor asks the ramp mode for a desired
 * velocity, lets the reference switches cut it to zero, moves vActual toward it within a_max, and
 * turns vActual into whole steps. What is left of a velocity unit or a step stays in rampPhase and
 * positionPhase for the next call, and the braking flag lasts from the start of slowing until the
 * motor lands on its target.
 */
#include "board/motor_ramp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kav::sim {

namespace {

constexpr std::int32_t sign(std::int64_t v) noexcept { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The difference is taken modulo 2^24, so it is the shorter way round: from -8388608 to 8388607 is
// -1, not 16777215.
std::int32_t targetDistance(const MotorState& m) noexcept {
  return signExtend24(static_cast<std::uint32_t>(m.xTarget - m.xActual));
}

// The slowest velocity of a ramp-mode move: v_min, at least 1, never above v_max.
std::int32_t creepVelocity(const MotorState& m) noexcept {
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(std::max<std::uint32_t>(m.vMin, 1), m.vMax));
}

// Largest velocity change one step of `clocks` can make.
std::int32_t maxVelocityChange(const MotorState& m, std::uint32_t clocks) noexcept {
  // The extra 1 covers the fraction carried in rampPhase: with aMax 100, 1000 clocks and rampDiv
  // 0, 100000 >> 13 is 12, but a step may change the velocity by 13.
  const std::int64_t change = (static_cast<std::int64_t>(m.aMax) * clocks) >> (m.rampDiv + 13);
  return static_cast<std::int32_t>(change) + 1;
}

double stoppingSteps(const MotorState& m, std::int32_t velocity) noexcept {
  // Without acceleration the motor cannot stop; the huge distance stands for that and avoids a
  // division by zero.
  if (m.aMax == 0) return 1e30;
  const double v = static_cast<double>(velocity);
  // This is v^2 / 2a in chip units; the clock frequency cancels out. With v 1000, aMax 500 and
  // equal dividers it is 1000000 / 16 / 500 = 125 steps.
  return v * v * std::ldexp(1.0, m.rampDiv - m.pulseDiv - 4) / static_cast<double>(m.aMax);
}

std::int64_t stepsPerClockUnit(const MotorState& m) noexcept {
  return std::int64_t{1} << (m.pulseDiv + 16);
}

// The velocity a ramp-mode move wants now: full speed toward the target, or a stop in time.
// Once braking has begun for a target it never speeds up again: it slows whenever the rest of
// the way is no longer than the stopping distance (reckoned one velocity unit high, for the
// chip's whole-unit velocities) and otherwise holds its speed, so it ends at v_min on target.
std::int32_t rampDesiredVelocity(MotorState& m, std::uint32_t clocks) noexcept {
  const std::int32_t distance = targetDistance(m);
  const std::int32_t direction = sign(distance);
  // A motor moving away from its target must first stop before it can turn back.
  if (direction == 0 || sign(m.vActual) == -direction) return 0;
  const double travelThisStep =
      std::abs(static_cast<double>(m.vActual)) * clocks / static_cast<double>(stepsPerClockUnit(m));
  const bool mustSlow =
      std::abs(distance) - travelThisStep <= stoppingSteps(m, std::abs(m.vActual) + 1);
  if (mustSlow) m.braking = true;
  if (!m.braking) return direction * static_cast<std::int32_t>(m.vMax);
  // A braking motor slower than the creep velocity is brought up to it, or it could stall short of
  // the target.
  if (mustSlow || std::abs(m.vActual) < creepVelocity(m)) return direction * creepVelocity(m);
  return m.vActual;
}

std::int32_t desiredVelocity(MotorState& m, std::uint32_t clocks) noexcept {
  switch (m.rampMode) {
    case RampMode::Velocity: {
      const auto limit = static_cast<std::int32_t>(m.vMax);
      return std::clamp(m.vTarget, -limit, limit);
    }
    case RampMode::Hold: return m.vActual;
    case RampMode::Ramp:
    case RampMode::Soft: break;
  }
  return rampDesiredVelocity(m, clocks);
}

// Reference switches stop motion into them unless their stop is disabled.
std::int32_t applySwitchStops(MotorState& m, std::int32_t desired) noexcept {
  const bool stopLeft = m.leftSwitch && (m.refConf & kDisableStopLeft) == 0;
  const bool stopRight = m.rightSwitch && (m.refConf & kDisableStopRight) == 0;
  const bool hard = (m.refConf & kSoftStop) == 0;
  if (stopLeft && desired < 0) desired = 0;
  if (stopRight && desired > 0) desired = 0;
  // A hard stop drops the velocity and both fractions at once. With kSoftStop set only the desired
  // velocity becomes zero, which approachVelocity then reaches at a_max.
  if (hard && ((stopLeft && m.vActual < 0) || (stopRight && m.vActual > 0))) {
    m.vActual = 0;
    m.aActual = 0;
    m.rampPhase = 0;
    m.positionPhase = 0;
  }
  return desired;
}

void approachVelocity(MotorState& m, std::int32_t desired, std::uint32_t clocks) noexcept {
  if (m.vActual == desired) {
    m.aActual = 0;
    m.rampPhase = 0;
    return;
  }
  m.rampPhase += static_cast<std::int64_t>(m.aMax) * clocks;
  // Only whole units are applied and the rest is kept: aMax 100, 100 clocks and rampDiv 0 give
  // 10000, so the velocity changes by 1 and 1808 is carried.
  const std::int64_t change = m.rampPhase >> (m.rampDiv + 13);
  m.rampPhase -= change << (m.rampDiv + 13);
  const std::int32_t gap = desired - m.vActual;
  const std::int32_t direction = sign(gap);
  m.aActual = m.aMax == 0 ? 0 : direction * static_cast<std::int32_t>(m.aMax);
  // Ends exactly on the desired velocity instead of overshooting it.
  if (change >= std::abs(gap)) {
    m.vActual = desired;
    m.rampPhase = 0;
  } else {
    m.vActual += direction * static_cast<std::int32_t>(change);
  }
}

}  // namespace

void stepMotor(MotorState& m, std::uint32_t clocks) noexcept {
  const bool ramp = m.rampMode == RampMode::Ramp || m.rampMode == RampMode::Soft;
  const std::int32_t distance = targetDistance(m);
  // The fastest speed at which the motor may land on its target and be set to zero; a faster one
  // runs past and has to come back.
  const std::int32_t landing = creepVelocity(m) + maxVelocityChange(m, clocks);

  if (ramp && distance == 0 && std::abs(m.vActual) <= landing) {
    m.braking = false;
    m.vActual = 0;
    m.aActual = 0;
    m.rampPhase = 0;
    m.positionPhase = 0;
    return;
  }
  std::int32_t desired = applySwitchStops(m, desiredVelocity(m, clocks));
  if (m.rampMode == RampMode::Hold) {
    m.aActual = 0;
  } else {
    approachVelocity(m, desired, clocks);
  }
  // Keeps the velocity in the 12-bit signed range, -2048 to 2047.
  m.vActual = std::clamp(m.vActual, -kVelocityLimit - 1, kVelocityLimit);

  m.positionPhase += static_cast<std::int64_t>(m.vActual) * clocks;
  // Division truncates toward zero, so both directions behave alike. With pulseDiv 0, velocity
  // 1000 and 100 clocks, 100000 / 65536 gives 1 step and leaves 34464.
  const std::int64_t steps = m.positionPhase / stepsPerClockUnit(m);
  m.positionPhase -= steps * stepsPerClockUnit(m);

  const bool reachesTarget =
      distance != 0 && sign(steps) == sign(distance) && std::abs(steps) >= std::abs(distance);
  if (ramp && reachesTarget && std::abs(m.vActual) <= landing) {
    m.braking = false;
    // Steps beyond the target are discarded, so the move ends exactly on it.
    m.xActual = m.xTarget;
    m.vActual = 0;
    m.aActual = 0;
    m.rampPhase = 0;
    m.positionPhase = 0;
    return;
  }
  m.xActual =
      signExtend24(static_cast<std::uint32_t>(m.xActual + static_cast<std::int32_t>(steps)));
}

bool motorAtRest(const MotorState& m) noexcept {
  if (m.vActual != 0) return false;
  switch (m.rampMode) {
    case RampMode::Ramp:
    // With v_max or a_max zero the motor cannot start, so it counts as at rest even off its
    // target.
    case RampMode::Soft: return m.xActual == m.xTarget || m.vMax == 0 || m.aMax == 0;
    case RampMode::Velocity: return m.vTarget == 0 || m.vMax == 0 || m.aMax == 0;
    case RampMode::Hold: return true;
  }
  return true;
}

std::int32_t stoppingDistance(const MotorState& m) noexcept {
  // The cap is the largest 24-bit position; it also keeps the 1e30 of a zero a_max within the
  // integer cast.
  const double steps = std::min(stoppingSteps(m, m.vActual), 8388607.0);
  return sign(m.vActual) * static_cast<std::int32_t>(std::ceil(steps));
}

}  // namespace kav::sim
