#include "helpers/motor_limits.h"

#include <algorithm>

#include "kavrilo.h"

namespace kav::helpers {

namespace {

constexpr std::int32_t kVelocityArgumentMax = 32767;      // setvmax takes a signed 16-bit Hz
constexpr std::int32_t kAccelerationArgumentMax = 65535;  // setamax takes an unsigned 16-bit Hz/s

// The largest value a setter may take: the value of the largest register value that stands for
// no more than the setter's and getter's argument range, lowered where rounding would carry it
// to the next register value. Setting it writes that register value, which reads back as it.
template <class ToRegister, class FromRegister>
std::int32_t largestFitting(std::int32_t registerMax, std::int32_t argumentMax,
                            ToRegister toRegister, FromRegister fromRegister) noexcept {
  std::int32_t top = registerMax;
  while (top > 0 && fromRegister(top) > argumentMax) --top;
  std::int32_t value = fromRegister(top);
  while (value > 0 && toRegister(value) > top) --value;
  return std::max(value, 0);
}

}  // namespace

MotorLimits limitsAt(std::uint8_t pulseDiv, std::uint8_t rampDiv) noexcept {
  constexpr std::uint32_t clock = KAVRILO_DEFAULT_CLOCK_HZ;
  MotorLimits limits;
  limits.maxVelocityHz = largestFitting(
      KAVRILO_VMAX_REGISTER_MAX, kVelocityArgumentMax,
      [&](std::int32_t hz) { return vmax_calc(static_cast<std::int16_t>(hz), clock, pulseDiv); },
      [&](std::int32_t v) { return rhz_calc(static_cast<std::int16_t>(v), clock, pulseDiv); });
  limits.maxAccelerationHzPerS = largestFitting(
      KAVRILO_AMAX_REGISTER_MAX, kAccelerationArgumentMax,
      [&](std::int32_t hzPerS) {
        return amax_calc(static_cast<std::uint16_t>(hzPerS), clock, pulseDiv, rampDiv);
      },
      [&](std::int32_t a) {
        return drhz_calc(static_cast<std::int16_t>(a), clock, pulseDiv, rampDiv);
      });
  return limits;
}

std::int32_t readMotorLimits(std::uint8_t motor, MotorLimits& limits,
                             std::uint32_t timeout) noexcept {
  std::uint8_t status = 0;
  std::uint8_t pulseDiv = 0;
  std::uint8_t rampDiv = 0;
  std::uint8_t usrs = 0;
  const std::int32_t result = getprdivusrs(motor, &status, &pulseDiv, &rampDiv, &usrs, timeout);
  if (result == SUCCESS) limits = limitsAt(pulseDiv, rampDiv);
  return result;
}

}  // namespace kav::helpers
