// A wake-up from one thread of this process to another that sleeps for it, with no kernel
// object: the reader thread telling a sleeping transfer that its reply is there, and a transfer
// telling the parked reader that an exchange wants reports. On Windows a slim reader/writer lock
// and a condition variable (a sleep and a wake reach the system only when a thread really sleeps;
// under Wine they are futexes, not requests to the server as every event call is); elsewhere the
// standard mutex and condition variable.
//
// One thread sleeps on it at a time. A ring that finds nobody asleep is kept for the next sleep,
// which then returns at once; `clear` drops a ring that nobody wants any more.
#pragma once
#include <atomic>
#include <cstdint>

#if !defined(_WIN32)
#  include <condition_variable>
#  include <mutex>
#endif

namespace kav::platform {

// How often, in this process, a wake-up was rung and a sleep on one really slept (one found
// already rung returns without a system call): for the benchmarks' count of what an exchange
// asks of the system.
struct ThreadWakeCounts {
  std::uint64_t rings = 0;
  std::uint64_t sleeps = 0;
};

class ThreadWake {
 public:
  static ThreadWakeCounts counts() noexcept;

  ThreadWake() = default;
  ThreadWake(const ThreadWake&) = delete;
  ThreadWake& operator=(const ThreadWake&) = delete;

  // Wakes the sleeper, or the next one to sleep.
  void ring() noexcept;

  // Sleeps until rung or until `milliseconds` have passed (0xFFFFFFFF: no limit). True if it was
  // rung (the ring is used up), false if the time ran out.
  bool sleep(std::uint32_t milliseconds) noexcept;

  // Forgets a ring that no sleep has used.
  void clear() noexcept;

 private:
  // counts(), kept by both systems' ring and sleep (thread_wake.cpp).
  static std::atomic<std::uint64_t> rings_;
  static std::atomic<std::uint64_t> sleeps_;

#if defined(_WIN32)
  // SRWLOCK and CONDITION_VARIABLE: one pointer each, all bits 0 for their initial state.
  void* lock_ = nullptr;
  void* condition_ = nullptr;
#else
  std::mutex lock_;
  std::condition_variable condition_;
#endif
  bool rung_ = false;  // under lock_
};

}  // namespace kav::platform
