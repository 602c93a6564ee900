// What a motor can be asked to do: the largest velocity and acceleration its registers hold at
// its divisors, and the microstep counts the chip knows.
#pragma once
#include <cstdint>
#include <string>

#include "options.h"

namespace kavcli {

struct MotorLimits {
  int maxVelocityHz = 0;          // v_max is an 11-bit register
  int maxAccelerationHzPerS = 0;  // a_max is an 11-bit register
};

// The library's limits of the motor at the divisors the board has now (which also makes the
// library convert with them). Throws Failure when the board does not answer.
MotorLimits readMotorLimits(const Options& options, int motor);

// The chip's microstep exponent for `count` microsteps a full step (1, 2, 4, ... 128); -1 for any
// other count.
int microstepExponent(int count);

// Throws a usage Failure when `value` exceeds `limit`.
void requireWithin(const std::string& option, int value, int limit, const std::string& unit,
                   int motor);

}  // namespace kavcli
