// Starting moves and homing runs the way they end where the caller asked: a move in the ramp mode
// that takes the motor to its target, a homing run that ends with the motor off the switch at the
// position asked for.
#pragma once
#include <cstdint>

namespace kav::helpers {

// Sends the target, then puts a motor in velocity or hold mode into ramp mode.
std::int32_t moveTo(std::uint8_t motor, std::int32_t target, std::uint32_t timeout) noexcept;

// The position gohome() gives the switch point so that a run toward `direction`
// (KAVRILO_HOMING_MODE_LEFT or _RIGHT) backing off `backOff` microsteps ends at `position`.
std::int64_t switchPointPosition(std::uint8_t direction, std::int32_t backOff,
                                 std::int32_t position) noexcept;

struct HomingRequest {
  std::uint8_t motor = 0;
  std::uint8_t direction = 0;  // KAVRILO_HOMING_MODE_LEFT or _RIGHT
  std::int32_t velocityHz = 0;
  std::int32_t backOff = 0;   // microsteps back from the switch point
  std::int32_t position = 0;  // where the motor stands at the end
  std::uint32_t timeout = 0;
};

// Checks the velocity against the motor's limit and the positions against the range, then
// starts the run with gohome().
std::int32_t startHoming(const HomingRequest& request) noexcept;

}  // namespace kav::helpers
