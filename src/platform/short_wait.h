// Waiting without sleeping, for the few microseconds another thread needs to finish a short step
// (the reader thread handing a reply over, a report read under the device's input lock): putting
// the waiting thread to sleep and waking it again costs more than that. Pure C++, no system call.
#pragma once
#include <mutex>

namespace kav::platform {

inline void cpuRelax() noexcept {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Locks `lock`, which its other holder keeps only for a few non-blocking steps: a short busy wait
// first, and only then a sleep.
inline std::unique_lock<std::mutex> lockSoon(std::mutex& lock) {
  constexpr int kTries = 2000;  // a few microseconds
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return std::unique_lock<std::mutex>(lock, std::adopt_lock);
    cpuRelax();
  }
  return std::unique_lock<std::mutex>(lock);
}

}  // namespace kav::platform
