// A lock that serves its waiters in the order they came, and that a waiter may give up on at a
// deadline. A plain mutex lets the thread that just released it take it again at once, before
// the waiter it woke is running: a client thread that makes one call after another would keep
// the others out for as long as it goes on.
//
// The lock itself holds no system object: its queue is guarded by a flag held for a few
// instructions, and each waiter brings its own mutex and condition, which go with its wait. So
// the lock needs no clean-up, and a statically linked thread runtime (mingw's) keeps no handle
// for it after the library has gone.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace kav {

class TurnLock {
 public:
  using Clock = std::chrono::steady_clock;

  TurnLock() = default;
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;

  // Takes the lock: at once if it is free and nobody waits, else after every earlier waiter.
  // Without a deadline it waits as long as it takes; false if `deadline` passes first (a
  // deadline already past only takes a free lock).
  bool acquire(std::optional<Clock::time_point> deadline);

  // Hands the lock to the longest waiter, or frees it. Only the holder calls this.
  void release();

  // The number of threads waiting now; for diagnostics and tests.
  std::size_t waiting();

 private:
  // A waiting thread: queued from its arrival until it is handed the lock or gives up.
  struct Waiter {
    std::mutex lock;  // guards `granted`
    std::condition_variable turn;
    bool granted = false;
    bool queued = false;  // under the queue's flag, as the links
    Waiter* next = nullptr;
    Waiter* previous = nullptr;
  };
  class QueueHold;

  bool await(Waiter& waiter, std::optional<Clock::time_point> deadline);
  void enqueue(Waiter& waiter) noexcept;
  void remove(Waiter& waiter) noexcept;

  std::atomic_flag queueBusy_ = ATOMIC_FLAG_INIT;  // guards everything below
  bool held_ = false;
  Waiter* first_ = nullptr;
  Waiter* last_ = nullptr;
};

}  // namespace kav
