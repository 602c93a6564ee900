/*
 * Turns stick deflections into target velocities for the motors the current mode drives. setMode
 * moves motors between their own ramp modes and velocity mode, setDeflection stores clamped axis
 * values, and drive recomputes each driven motor's vTarget from them.
 */
#include "board/joystick.h"

#include <algorithm>
#include <cstdlib>

#include "board/homing.h"

namespace kav::sim {

std::int32_t stickVelocity(std::int32_t deflection, std::uint16_t tolerance,
                           std::uint32_t vMax) noexcept {
  const std::int32_t magnitude = std::min(std::abs(deflection), kStickFullScale);
  if (tolerance >= kStickFullScale || magnitude <= tolerance) return 0;
  // Scales the part beyond the dead band so that the velocity starts near 0 at its edge:
  // deflection -300, tolerance 100 and vMax 1000 give 200 * 1000 / 412 = 485, returned as -485.
  const std::int64_t v =
      static_cast<std::int64_t>(magnitude - tolerance) * vMax / (kStickFullScale - tolerance);
  return (deflection < 0 ? -1 : 1) * static_cast<std::int32_t>(v);
}

std::uint8_t Joystick::setMode(Tmc428& chip, std::uint8_t mode) noexcept {
  if (mode > 2) mode = 0;
  const int before = drivenMotors();
  // Motors no longer driven by the stick stop smoothly in the mode they had before.
  for (int m = 0; m < before; ++m) {
    MotorState& motor = chip.motor(m);
    motor.rampMode = savedRampModes_[static_cast<std::size_t>(m)];
    stopSmoothly(motor);
  }
  mode_ = mode;
  for (int m = 0; m < drivenMotors(); ++m) {
    MotorState& motor = chip.motor(m);
    // Saved only after the old motors got their modes back; otherwise a motor driven before and
    // after would save Velocity as its own mode.
    savedRampModes_[static_cast<std::size_t>(m)] = motor.rampMode;
    motor.rampMode = RampMode::Velocity;
    motor.vTarget = 0;
  }
  return mode_;
}

void Joystick::setDeflection(int axis, std::int32_t deflection) noexcept {
  deflection_[static_cast<std::size_t>(axis)] =
      std::clamp(deflection, -kStickFullScale, kStickFullScale - 1);
}

void Joystick::drive(Tmc428& chip,
                     const std::array<std::uint16_t, kMotorCount>& tolerances) const noexcept {
  for (int m = 0; m < drivenMotors(); ++m) {
    MotorState& motor = chip.motor(m);
    const auto i = static_cast<std::size_t>(m);
    motor.vTarget = stickVelocity(deflection_[i], tolerances[i], motor.vMax);
  }
}

}  // namespace kav::sim
