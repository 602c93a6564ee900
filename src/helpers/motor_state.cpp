/*
 * Collects one motor's state through seven board commands in a row, and judges from such a
 * snapshot whether the motor has finished. The values come from successive moments, so a moving
 * motor's fields need not match exactly.
 */
#include "helpers/motor_state.h"

namespace kav::helpers {

std::int32_t readMotorState(std::uint8_t motor, KavriloMotorState& state,
                            std::uint32_t timeout) noexcept {
  KavriloMotorState read{};
  std::uint8_t status = 0;
  std::int32_t x[KAVRILO_MOTOR_COUNT] = {};
  std::int16_t hz[KAVRILO_MOTOR_COUNT] = {};
  // One command delivers position and velocity for all three motors, so these two belong together.
  std::int32_t result = getxvactual(&x[0], &x[1], &x[2], &hz[0], &hz[1], &hz[2], &status, timeout);
  if (result != SUCCESS) return result;
  read.position = x[motor];
  read.velocity_hz = hz[motor];

  if ((result = getxtarget(motor, &status, &read.target, timeout)) != SUCCESS) return result;
  std::int16_t vmax = 0;
  if ((result = getvmax(motor, &status, &vmax, timeout)) != SUCCESS) return result;
  read.v_max_hz = vmax;
  std::uint16_t amax = 0;
  if ((result = getamax(motor, &status, &amax, timeout)) != SUCCESS) return result;
  read.a_max_hz_per_s = amax;
  if ((result = getmode(motor, &read.ramp_mode, &status, timeout)) != SUCCESS) return result;

  std::uint8_t homing[KAVRILO_MOTOR_COUNT] = {};
  if ((result = gethomingstate(&homing[0], &homing[1], &homing[2], timeout)) != SUCCESS)
    return result;
  read.homing_state = homing[motor];

  std::uint8_t switches = 0;
  if ((result = getswitch(&status, &switches, timeout)) != SUCCESS) return result;
  read.switches = static_cast<std::uint8_t>(KAVRILO_SWITCHES_OF(switches, motor));
  // This is the status from getswitch, the last command to write it.
  read.status = status;
  state = read;
  return SUCCESS;
}

bool motorSettled(const KavriloMotorState& state) noexcept {
  if (KAVRILO_HOMING_RUNNING(state.homing_state)) return false;
  if (state.velocity_hz != 0) return false;
  // Standing still is not enough in these modes: at position 100 with target 500 and velocity 0,
  // the motor still has a move ahead.
  const bool positioning =
      state.ramp_mode == KAVRILO_RAMP_MODE_RAMP || state.ramp_mode == KAVRILO_RAMP_MODE_SOFT;
  return !positioning || state.position == state.target;
}

}  // namespace kav::helpers
