/*
 * A ring sets a flag under the mutex and then signals; a sleep waits on that flag and consumes it,
 * so a ring that comes before the sleep still counts.
 */
#include "platform/thread_wake.h"

#include <chrono>

namespace kav::platform {

void ThreadWake::ring() noexcept {
  rings_.fetch_add(1, std::memory_order_relaxed);
  {
    const std::lock_guard<std::mutex> guard(lock_);
    rung_ = true;
  }
  condition_.notify_one();
}

bool ThreadWake::sleep(std::uint32_t milliseconds) noexcept {
  std::unique_lock<std::mutex> guard(lock_);
  const auto rung = [this] { return rung_; };
  if (!rung_) sleeps_.fetch_add(1, std::memory_order_relaxed);
  if (milliseconds == 0xFFFFFFFFu) {
    condition_.wait(guard, rung);
  } else if (!condition_.wait_for(guard, std::chrono::milliseconds(milliseconds), rung)) {
    return false;
  }
  // Rings are not counted here: several before one sleep end only that sleep.
  rung_ = false;
  return true;
}

void ThreadWake::clear() noexcept {
  const std::lock_guard<std::mutex> guard(lock_);
  rung_ = false;
}

}  // namespace kav::platform
