// The largest velocity and acceleration a motor's 11-bit v_max and a_max registers hold at its
// divisors, in the units setvmax and setamax take.
#pragma once
#include <cstdint>

namespace kav::helpers {

struct MotorLimits {
  std::int32_t maxVelocityHz = 0;
  std::int32_t maxAccelerationHzPerS = 0;
};

// At the clock the library converts with by default. Each limit is what the largest register
// value stands for whose value the setter and the getter can carry (16 bits), so that the board
// runs at the limit when it is set and the getter reads it back unchanged.
MotorLimits limitsAt(std::uint8_t pulseDiv, std::uint8_t rampDiv) noexcept;

// Reads the motor's divisors from the chip with getprdivusrs (which also makes the library's
// conversions use them) and gives its limits. Returns getprdivusrs' code; `limits` is written
// only on success.
std::int32_t readMotorLimits(std::uint8_t motor, MotorLimits& limits,
                             std::uint32_t timeout) noexcept;

}  // namespace kav::helpers
