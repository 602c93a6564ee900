/*
 * Fetches one motor's limits from the board, turns a microstep count into its exponent and rejects
 * option values above a limit.
 */
#include "motor_limits.h"

#include "failure.h"
#include "kavrilo/helpers.h"

namespace kavcli {

MotorLimits readMotorLimits(const Options& options, int motor) {
  std::int32_t velocity = 0;
  std::int32_t acceleration = 0;
  check(kavrilo_motor_limits(static_cast<std::uint8_t>(motor), &velocity, &acceleration, options.timeoutMs),
        "reading the divisors of motor " + std::to_string(motor));
  return {velocity, acceleration};
}

int microstepExponent(int count) {
  // Tries 1 << 0 up to 1 << 7: 16 matches at exponent 4, while 0, 3 and 256 match nothing and give
  // -1.
  for (int exponent = 0; exponent <= 7; ++exponent)
    if (count == 1 << exponent) return exponent;
  return -1;
}

void requireWithin(const std::string& option, int value, int limit, const std::string& unit,
                   int motor) {
  // A value equal to the limit is accepted.
  if (value <= limit) return;
  throw Failure(kExitUsage, option + " " + std::to_string(value) + " " + unit + " is more than motor " +
                                std::to_string(motor) + " takes at its divisors: at most " +
                                std::to_string(limit) + " " + unit);
}

}  // namespace kavcli
