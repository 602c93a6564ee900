// Waiting for a motor to finish its move or homing run, polling the board.
#pragma once
#include <cstdint>

#include "kavrilo/helpers.h"

namespace kav::helpers {

enum class WaitUntil {
  Settled,   // arrived at its target, or its homing run ended
  Standing,  // standing still, wherever (after a stop)
};

struct WaitRequest {
  std::uint8_t motor = 0;
  std::uint32_t waitMs = 0;  // 0: look once
  std::uint32_t pollMs = 1;  // > 0
  kavrilo_progress_fn progress = nullptr;
  void* user = nullptr;
  std::uint32_t timeout = 0;  // of each board command
  WaitUntil until = WaitUntil::Settled;
};

// SUCCESS once the motor has settled (or stands, with WaitUntil::Standing),
// KAVRILO_ERR_NOT_AT_TARGET when it stands short of its target and will not move on,
// KAVRILO_ERR_WAIT_TIMEOUT when waitMs ran out first, KAVRILO_ERR_WAIT_CANCELLED when the
// progress callback asked to stop, or the code of a failed poll.
std::int32_t waitUntilSettled(const WaitRequest& request) noexcept;

}  // namespace kav::helpers
