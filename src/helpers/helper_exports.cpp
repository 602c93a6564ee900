// The helper interface's entry points: each checks its arguments, then runs its routine, which
// is built on the board commands alone (on Windows this file goes into KavriloHelpers.dll, which
// reaches them through Kavrilo.dll's import library).
#define KAVRILO_HELPERS_BUILD 1
#include "kavrilo/helpers.h"

#include "helpers/error_texts.h"
#include "helpers/line_rates.h"
#include "helpers/motor_limits.h"
#include "helpers/motor_state.h"
#include "helpers/stopping.h"
#include "helpers/waiting.h"

namespace kh = kav::helpers;

namespace {

constexpr bool validMotor(std::uint8_t motor) noexcept { return motor < KAVRILO_MOTOR_COUNT; }

// Sends `value` with `set` only when it lies between 0 and the motor's limit (`limitOf` of its
// limits at the divisors the chip has now).
template <class Set>
int32_t setChecked(uint8_t motor, int32_t value, int32_t kh::MotorLimits::*limitOf, Set set,
                   uint8_t* status, uint32_t timeout) noexcept {
  // Checked before anything is sent, so a bad argument costs no exchange with the board.
  if (!validMotor(motor) || status == nullptr) return KAVRILO_ERR_INVALID_ARGUMENT;
  kh::MotorLimits limits;
  // The limits are read anew on each call because they depend on the divisors. The same timeout is
  // given to this read and to the set below, so it does not bound the two together.
  const int32_t result = kh::readMotorLimits(motor, limits, timeout);
  if (result != SUCCESS) return result;
  // Both ends are allowed: with a limit of 5000, 0 and 5000 pass, while -1 and 5001 are refused
  // and nothing is set.
  if (value < 0 || value > limits.*limitOf) return KAVRILO_ERR_OUT_OF_RANGE;
  // Only this call is given `status`; after any earlier return it still holds what the caller had
  // there.
  return set(motor, value, status, timeout);
}

}  // namespace

extern "C" {

KAVRILO_HELPER_API const char* KAVRILO_CALL kavrilo_version(void) noexcept {
  return KAVRILO_VERSION_STRING;
}

KAVRILO_HELPER_API const char* KAVRILO_CALL kavrilo_strerror(int32_t code) noexcept {
  return kh::errorText(code);
}

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_motor_limits(uint8_t motor,
                                                             int32_t* max_velocity_hz,
                                                             int32_t* max_acceleration_hz_per_s,
                                                             uint32_t timeout) noexcept {
  if (!validMotor(motor) || max_velocity_hz == nullptr || max_acceleration_hz_per_s == nullptr)
    return KAVRILO_ERR_INVALID_ARGUMENT;
  kh::MotorLimits limits;
  const int32_t result = kh::readMotorLimits(motor, limits, timeout);
  // The outputs are written only after a successful read, so on failure the caller's values stay
  // as they were.
  if (result != SUCCESS) return result;
  *max_velocity_hz = limits.maxVelocityHz;
  *max_acceleration_hz_per_s = limits.maxAccelerationHzPerS;
  return SUCCESS;
}

// Gives the same two limits for divisors the caller names instead of those the chip has now, hence
// no motor and no timeout.
KAVRILO_HELPER_API int32_t KAVRILO_CALL
kavrilo_limits_at(uint8_t pulse_div, uint8_t ramp_div, int32_t* max_velocity_hz,
                  int32_t* max_acceleration_hz_per_s) noexcept {
  if (pulse_div > 15 || ramp_div > 15 || max_velocity_hz == nullptr ||
      max_acceleration_hz_per_s == nullptr)
    return KAVRILO_ERR_INVALID_ARGUMENT;
  const kh::MotorLimits limits = kh::limitsAt(pulse_div, ramp_div);
  *max_velocity_hz = limits.maxVelocityHz;
  *max_acceleration_hz_per_s = limits.maxAccelerationHzPerS;
  return SUCCESS;
}

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_line_rates(uint8_t count, const int32_t* travel,
                                                           const int32_t* own_vmax_hz,
                                                           const int32_t* own_amax_hz_per_s,
                                                           uint8_t pulse_div, uint8_t ramp_div,
                                                           int32_t* vmax_hz,
                                                           int32_t* amax_hz_per_s) noexcept {
  if (count == 0 || count > KAVRILO_MOTOR_COUNT || travel == nullptr || own_vmax_hz == nullptr ||
      own_amax_hz_per_s == nullptr || vmax_hz == nullptr || amax_hz_per_s == nullptr ||
      pulse_div > 15 || ramp_div > 15)
    return KAVRILO_ERR_INVALID_ARGUMENT;
  // planLine narrows these rates to int16_t and uint16_t for the conversions: 32768 would turn
  // into -32768 and 65536 into 0. Motors that do not travel are checked too.
  for (uint8_t i = 0; i < count; ++i)
    if (own_vmax_hz[i] < 0 || own_vmax_hz[i] > 32767 || own_amax_hz_per_s[i] < 0 ||
        own_amax_hz_per_s[i] > 65535)
      return KAVRILO_ERR_OUT_OF_RANGE;
  // An exception leaving this noexcept function would end the program, and planLine's vectors may
  // throw.
  try {
    // Shares follow travel: for travels 1000 and 500 with own v_max registers 800 and 300, the
    // lead may use min(800, 300 / 0.5) = 600, and speeds from there down to 450 are tried for the
    // closest arrivals. It fails, for instance, when a lead register value falls below 1. Inputs
    // are copied first and outputs written last, so an output array may be the matching input
    // array.
    if (!kh::planLine(count, travel, own_vmax_hz, own_amax_hz_per_s, pulse_div, ramp_div, vmax_hz,
                      amax_hz_per_s))
      return KAVRILO_ERR_OUT_OF_RANGE;
  } catch (...) {  // no memory for three entries: nothing written
    return KAVRILO_ERR_OUT_OF_RANGE;
  }
  return SUCCESS;
}

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_setvmax_checked(uint8_t motor, int32_t hz,
                                                                uint8_t* status,
                                                                uint32_t timeout) noexcept {
  return setChecked(
      motor, hz, &kh::MotorLimits::maxVelocityHz,
      [](uint8_t m, int32_t v, uint8_t* s, uint32_t t) {
        // setvmax takes an int16_t; the cast keeps the value because setChecked has bounded it, as
        // long as the velocity limit is at most 32767.
        return setvmax(m, static_cast<int16_t>(v), s, t);
      },
      status, timeout);
}

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_setamax_checked(uint8_t motor, int32_t hz_per_s,
                                                                uint8_t* status,
                                                                uint32_t timeout) noexcept {
  return setChecked(
      motor, hz_per_s, &kh::MotorLimits::maxAccelerationHzPerS,
      [](uint8_t m, int32_t a, uint8_t* s, uint32_t t) {
        // Unsigned here, so accelerations up to 65535 survive the cast, where a velocity ends at
        // 32767.
        return setamax(m, static_cast<uint16_t>(a), s, t);
      },
      status, timeout);
}

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_stop(uint8_t motor, int32_t* stop_position,
                                                     uint32_t timeout) noexcept {
  if (!validMotor(motor)) return KAVRILO_ERR_INVALID_ARGUMENT;
  int32_t rest = 0;
  const int32_t result = kh::stopMotor(motor, rest, timeout);
  // The position is optional: stopMotor fills a local, so a null pointer is allowed and a failed
  // stop leaves the caller's value alone.
  if (result == SUCCESS && stop_position != nullptr) *stop_position = rest;
  return result;
}

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_motor_state(uint8_t motor, KavriloMotorState* state,
                                                            uint32_t timeout) noexcept {
  if (!validMotor(motor) || state == nullptr) return KAVRILO_ERR_INVALID_ARGUMENT;
  // The caller's record is passed straight in, without a local copy, so rely on its content only
  // after SUCCESS.
  return kh::readMotorState(motor, *state, timeout);
}

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_wait(uint8_t motor, uint32_t wait_ms,
                                                     uint32_t poll_ms, kavrilo_progress_fn progress,
                                                     void* user, uint32_t timeout) noexcept {
  if (!validMotor(motor) || poll_ms == 0) return KAVRILO_ERR_INVALID_ARGUMENT;
  // The order must match the fields of the routine's parameter: wait_ms, poll_ms and timeout share
  // one type, so a swap would still compile. `progress` and `user` are handed on unchecked.
  return kh::waitUntilSettled({motor, wait_ms, poll_ms, progress, user, timeout});
}

}  // extern "C"
