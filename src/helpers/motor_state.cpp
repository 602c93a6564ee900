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

namespace {
bool positioning(std::uint8_t rampMode) noexcept {
  return rampMode == KAVRILO_RAMP_MODE_RAMP || rampMode == KAVRILO_RAMP_MODE_SOFT;
}
}  // namespace

std::uint8_t switchTowardTarget(const KavriloMotorState& state) noexcept {
  if (!positioning(state.ramp_mode) || state.velocity_hz != 0 || state.position == state.target)
    return 0;
  const std::uint8_t toward =
      state.target < state.position ? KAVRILO_SWITCH_LEFT : KAVRILO_SWITCH_RIGHT;
  return static_cast<std::uint8_t>(state.switches & toward);
}

Arrival arrivalOf(const KavriloMotorState& state, bool stopsAtSwitch) noexcept {
  if (KAVRILO_HOMING_RUNNING(state.homing_state) || state.velocity_hz != 0)
    return Arrival::Underway;
  if (state.position == state.target) return Arrival::Arrived;
  // Velocity and hold modes drive the motor by velocity alone: standing, it stays where it is.
  if (!positioning(state.ramp_mode)) return Arrival::ShortOfTarget;
  return switchTowardTarget(state) != 0 && stopsAtSwitch ? Arrival::ShortOfTarget
                                                         : Arrival::Underway;
}

}  // namespace kav::helpers
