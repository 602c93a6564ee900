/*
 * Polls readMotorState until motorSettled agrees, the callback cancels, a command fails or the
 * deadline passes. The deadline is checked only after a poll, so at least one always takes place.
 */
#include "helpers/waiting.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "helpers/motor_state.h"

namespace kav::helpers {

std::int32_t waitUntilSettled(const WaitRequest& request) noexcept {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(request.waitMs);
  for (;;) {
    KavriloMotorState state{};
    const std::int32_t result = readMotorState(request.motor, state, request.timeout);
    if (result != SUCCESS) return result;
    const bool settled = motorSettled(state);
    // The callback sees every poll, the last one too, so that a progress display ends complete.
    const bool cancelled =
        request.progress != nullptr && request.progress(request.motor, &state, request.user) != 0;
    // Settling outranks a cancel from the same poll.
    if (settled) return SUCCESS;
    if (cancelled) return KAVRILO_ERR_WAIT_CANCELLED;
    const auto now = Clock::now();
    if (now >= deadline) return KAVRILO_ERR_WAIT_TIMEOUT;
    // The last sleep is cut to the time left: with 250 ms to wait and 100 ms polls, roughly 100,
    // 100 and 50.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(request.pollMs), deadline - now));
  }
}

}  // namespace kav::helpers
