// A lock that serves its waiters in the order they came, and that a waiter may give up on at a
// deadline. A plain mutex lets the thread that just released it take it again at once, before
// the waiter it woke is running: a client thread that makes one call after another would keep
// the others out for as long as it goes on.
#pragma once
#include <chrono>
#include <condition_variable>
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

  // Gives the lock to the longest waiter, or frees it. Only the holder calls this.
  void release();

 private:
  // A waiting thread, in the queue from its arrival until it is given the lock or gives up.
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
    Waiter* next = nullptr;
    Waiter* previous = nullptr;
  };
  void enqueue(Waiter& waiter) noexcept;
  void remove(Waiter& waiter) noexcept;

  std::mutex state_;  // guards everything below
  bool held_ = false;
  Waiter* first_ = nullptr;
  Waiter* last_ = nullptr;
};

}  // namespace kav
