/*
 * Holds the process-wide counters; counts() loads each separately, so the pair is not one atomic
 * snapshot.
 */
#include "platform/thread_wake.h"

namespace kav::platform {

std::atomic<std::uint64_t> ThreadWake::rings_{0};
std::atomic<std::uint64_t> ThreadWake::sleeps_{0};

ThreadWakeCounts ThreadWake::counts() noexcept {
  return {rings_.load(std::memory_order_relaxed), sleeps_.load(std::memory_order_relaxed)};
}

}  // namespace kav::platform
