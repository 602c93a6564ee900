// A lock for the transport's few process-wide steps that several connections share (the list of
// open device paths, the readers that outlived their close, the slot registry's calls). It holds
// no system object, so it needs no clean-up and a statically linked thread runtime keeps no
// handle for it after the library has gone. A waiter spins a moment, then yields, then sleeps.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/short_wait.h"

namespace kav::transport {

class SpinLock {
 public:
  void lock() noexcept {
    for (int tries = 0; busy_.test_and_set(std::memory_order_acquire); ++tries) {
      if (tries < 100)
        platform::cpuRelax();
      else if (tries < 200)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  void unlock() noexcept { busy_.clear(std::memory_order_release); }

 private:
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

class SpinHold {
 public:
  explicit SpinHold(SpinLock& lock) noexcept : lock_(lock) { lock_.lock(); }
  ~SpinHold() { lock_.unlock(); }
  SpinHold(const SpinHold&) = delete;
  SpinHold& operator=(const SpinHold&) = delete;

 private:
  SpinLock& lock_;
};

}  // namespace kav::transport
