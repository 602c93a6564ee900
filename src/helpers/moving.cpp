#include "helpers/moving.h"

#include "helpers/motor_limits.h"
#include "kavrilo/helpers.h"

namespace kav::helpers {

namespace {
constexpr bool inPositionRange(std::int64_t position) noexcept {
  return position >= KAVRILO_POSITION_MIN && position <= KAVRILO_POSITION_MAX;
}
}  // namespace

std::int32_t moveTo(std::uint8_t motor, std::int32_t target, std::uint32_t timeout) noexcept {
  if (!inPositionRange(target)) return KAVRILO_ERR_OUT_OF_RANGE;
  std::uint8_t status = 0;
  std::uint8_t mode = 0;
  std::int32_t result = getmode(motor, &mode, &status, timeout);
  if (result != SUCCESS) return result;
  // The target first: a motor switched to ramp mode heads for whatever target it has.
  if ((result = setxtarget(motor, target, &status, timeout)) != SUCCESS) return result;
  if (mode == KAVRILO_RAMP_MODE_VELOCITY || mode == KAVRILO_RAMP_MODE_HOLD)
    result = setmode(motor, KAVRILO_RAMP_MODE_RAMP, &status, timeout);
  return result;
}

std::int64_t switchPointPosition(std::uint8_t direction, std::int32_t backOff,
                                 std::int32_t position) noexcept {
  // Backing off moves away from the switch: right after a run to the left, left after one to
  // the right.
  return direction == KAVRILO_HOMING_MODE_LEFT ? std::int64_t{position} - backOff
                                               : std::int64_t{position} + backOff;
}

std::int32_t startHoming(const HomingRequest& request) noexcept {
  if (request.backOff < 0 || request.backOff > 0xFFFF || !inPositionRange(request.position))
    return KAVRILO_ERR_OUT_OF_RANGE;
  const std::int64_t switchPoint =
      switchPointPosition(request.direction, request.backOff, request.position);
  if (!inPositionRange(switchPoint)) return KAVRILO_ERR_OUT_OF_RANGE;
  MotorLimits limits;
  const std::int32_t result = readMotorLimits(request.motor, limits, request.timeout);
  if (result != SUCCESS) return result;
  if (request.velocityHz < 1 || request.velocityHz > limits.maxVelocityHz)
    return KAVRILO_ERR_OUT_OF_RANGE;
  const auto mode = static_cast<std::uint8_t>(
      request.direction | (request.backOff > 0 ? KAVRILO_HOMING_MODE_BACK_OFF : 0u));
  return gohome(request.motor, mode, static_cast<std::int16_t>(request.velocityHz),
                static_cast<std::uint16_t>(request.backOff), static_cast<std::int32_t>(switchPoint),
                request.timeout);
}

}  // namespace kav::helpers
