#include "helpers/waiting.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "helpers/motor_state.h"

namespace kav::helpers {

namespace {

// Reads the switch settings only for a motor that a switch may hold short of its target.
std::int32_t arrivalNow(const WaitRequest& request, const KavriloMotorState& state,
                        Arrival& arrival) noexcept {
  if (request.until == WaitUntil::Standing) {
    const bool standing = !KAVRILO_HOMING_RUNNING(state.homing_state) && state.velocity_hz == 0;
    arrival = standing ? Arrival::Arrived : Arrival::Underway;
    return SUCCESS;
  }
  const std::uint8_t held = switchTowardTarget(state);
  bool stops = false;
  if (held != 0) {
    std::uint8_t refConf = 0;
    std::uint8_t status = 0;
    const std::int32_t result =
        getswitchsettings(request.motor, &refConf, &status, request.timeout);
    if (result != SUCCESS) return result;
    const std::uint8_t disabled = held == KAVRILO_SWITCH_LEFT ? KAVRILO_REF_DISABLE_STOP_LEFT
                                                              : KAVRILO_REF_DISABLE_STOP_RIGHT;
    stops = (refConf & disabled) == 0;
  }
  arrival = arrivalOf(state, stops);
  return SUCCESS;
}

}  // namespace

std::int32_t waitUntilSettled(const WaitRequest& request) noexcept {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(request.waitMs);
  for (;;) {
    KavriloMotorState state{};
    std::int32_t result = readMotorState(request.motor, state, request.timeout);
    if (result != SUCCESS) return result;
    Arrival arrival = Arrival::Underway;
    if ((result = arrivalNow(request, state, arrival)) != SUCCESS) return result;
    // The callback sees every poll, the last one too, so that a progress display ends complete.
    const bool cancelled =
        request.progress != nullptr && request.progress(request.motor, &state, request.user) != 0;
    if (arrival == Arrival::ShortOfTarget) return KAVRILO_ERR_NOT_AT_TARGET;
    if (arrival == Arrival::Arrived) return SUCCESS;
    if (cancelled) return KAVRILO_ERR_WAIT_CANCELLED;
    const auto now = Clock::now();
    if (now >= deadline) return KAVRILO_ERR_WAIT_TIMEOUT;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(request.pollMs), deadline - now));
  }
}

}  // namespace kav::helpers
