#include "board/usb_frames.h"

#include <algorithm>

namespace kav::sim {

std::uint32_t usableInterval(std::uint32_t intervalFrames) noexcept {
  return std::clamp<std::uint32_t>(intervalFrames, 1, kMaxIntervalFrames);
}

FrameSchedule::FrameSchedule(Clock::time_point epoch, std::uint32_t intervalFrames) noexcept
    : epoch_(epoch), period_(kUsbFrame * usableInterval(intervalFrames)) {}

FrameSchedule::Clock::time_point FrameSchedule::slotFor(Clock::time_point ready) noexcept {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(ready - epoch_).count();
  const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(period_).count();
  // The first polled frame that starts at or after `ready` (ready before the epoch: the first).
  const std::int64_t first = since <= 0 ? 0 : (since + period - 1) / period;
  lastSlot_ = std::max(first, lastSlot_ + 1);
  return epoch_ + std::chrono::duration_cast<Clock::duration>(period_ * lastSlot_);
}

}  // namespace kav::sim
