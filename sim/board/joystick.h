// Joystick mode: the stick's axes drive motors in velocity mode, each axis outside its
// tolerance (a dead band around the centre) giving a velocity up to the motor's v_max. Mode 1
// drives motors 0 and 1 from axes 0 and 1; mode 2 drives all three.
#pragma once
#include <array>
#include <cstdint>

#include "board/tmc428.h"

namespace kav::sim {

// Stick deflection per axis, from -512 (full one way) through 0 (centre) to 511.
inline constexpr std::int32_t kStickFullScale = 512;

// The velocity an axis asks for.
std::int32_t stickVelocity(std::int32_t deflection, std::uint16_t tolerance,
                           std::uint32_t vMax) noexcept;

class Joystick {
 public:
  // Switches the mode (values above 2 mean off); returns the mode now in effect.
  std::uint8_t setMode(Tmc428& chip, std::uint8_t mode) noexcept;
  std::uint8_t mode() const noexcept { return mode_; }
  bool active() const noexcept { return mode_ != 0; }

  void setDeflection(int axis, std::int32_t deflection) noexcept;
  std::int32_t deflection(int axis) const noexcept {
    return deflection_[static_cast<std::size_t>(axis)];
  }

  // Sets the driven motors' target velocities from the stick; called before every chip step.
  void drive(Tmc428& chip, const std::array<std::uint16_t, kMotorCount>& tolerances) const noexcept;

 private:
  int drivenMotors() const noexcept { return mode_ == 2 ? 3 : (mode_ == 1 ? 2 : 0); }

  std::uint8_t mode_ = 0;
  std::array<std::int32_t, kMotorCount> deflection_{};
  std::array<RampMode, kMotorCount> savedRampModes_{};
};

}  // namespace kav::sim
