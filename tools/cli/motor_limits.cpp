#include "motor_limits.h"

#include <algorithm>
#include <cmath>

#include "failure.h"
#include "kavrilo.h"

namespace kavcli {

namespace {
constexpr std::int16_t kRegisterMax = 2047;
constexpr std::int32_t kPositionMin = -8388608;
constexpr std::int32_t kPositionMax = 8388607;
}  // namespace

MotorLimits limitsAt(std::uint8_t pulseDiv, std::uint8_t rampDiv) {
  MotorLimits limits;
  limits.pulseDiv = pulseDiv;
  limits.rampDiv = rampDiv;
  limits.maxVelocityHz = std::min(32767, static_cast<int>(rhz_calc(kRegisterMax, kClockHz, pulseDiv)));
  limits.maxAccelerationHzPerS =
      std::min(65535, static_cast<int>(drhz_calc(kRegisterMax, kClockHz, pulseDiv, rampDiv)));
  return limits;
}

MotorLimits readMotorLimits(const Options& options, std::uint8_t motor) {
  std::uint8_t status = 0;
  std::uint8_t pulseDiv = 0;
  std::uint8_t rampDiv = 0;
  std::uint8_t usrs = 0;
  check(getprdivusrs(motor, &status, &pulseDiv, &rampDiv, &usrs, options.timeoutMs),
        "reading the divisors of motor " + std::to_string(motor));
  return limitsAt(pulseDiv, rampDiv);
}

int microstepExponent(int count) {
  for (int exponent = 0; exponent <= 7; ++exponent)
    if (count == 1 << exponent) return exponent;
  return -1;
}

void requireWithin(const std::string& option, int value, int limit, const std::string& unit,
                   int motor) {
  if (value <= limit) return;
  throw Failure(kExitUsage, option + " " + std::to_string(value) + " " + unit + " is more than motor " +
                                std::to_string(motor) + " takes at its divisors: at most " +
                                std::to_string(limit) + " " + unit);
}

std::int32_t stopPosition(std::int32_t position, std::int16_t velocity, std::uint16_t acceleration) {
  if (velocity == 0 || acceleration == 0) return position;
  const double distance = std::round(static_cast<double>(velocity) * velocity / (2.0 * acceleration));
  const double rest = position + (velocity > 0 ? distance : -distance);
  return static_cast<std::int32_t>(std::clamp(rest, double{kPositionMin}, double{kPositionMax}));
}

}  // namespace kavcli
