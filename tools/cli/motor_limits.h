// What a motor can be asked to do at its divisors, and where it comes to rest when stopped.
#pragma once
#include <cstdint>
#include <string>

#include "options.h"

namespace kavcli {

// The TMC428 clock the library converts units with: its default, which this tool never changes.
inline constexpr std::uint32_t kClockHz = 12000000;

struct MotorLimits {
  std::uint8_t pulseDiv = 0;
  std::uint8_t rampDiv = 0;
  int maxVelocityHz = 0;           // v_max is an 11-bit register
  int maxAccelerationHzPerS = 0;   // a_max is an 11-bit register
};

// The limits at the given divisors (pure unit conversions).
MotorLimits limitsAt(std::uint8_t pulseDiv, std::uint8_t rampDiv);

// Reads the motor's divisors from the chip (which also makes the library convert with them) and
// returns its limits. Throws Failure when the board does not answer.
MotorLimits readMotorLimits(const Options& options, std::uint8_t motor);

// The chip's microstep exponent for `count` microsteps a full step (1, 2, 4, ... 128); -1 for any
// other count.
int microstepExponent(int count);

// Throws a usage Failure when `value` exceeds `limit`.
void requireWithin(const std::string& option, int value, int limit, const std::string& unit,
                   int motor);

// Where a motor at `position` moving at `velocity` Hz comes to rest when it slows down at
// `acceleration` Hz/s: v^2 / 2a further on, within the 24-bit position range.
std::int32_t stopPosition(std::int32_t position, std::int16_t velocity, std::uint16_t acceleration);

}  // namespace kavcli
