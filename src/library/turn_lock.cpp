#include "library/turn_lock.h"

#include <thread>

#include "platform/short_wait.h"

namespace kav {

// Holds the queue's flag for a few instructions; a holder that was preempted gets the core.
class TurnLock::QueueHold {
 public:
  explicit QueueHold(TurnLock& lock) noexcept : lock_(lock) {
    for (int tries = 0; lock_.queueBusy_.test_and_set(std::memory_order_acquire); ++tries) {
      if (tries < 100)
        platform::cpuRelax();
      else
        std::this_thread::yield();
    }
  }
  ~QueueHold() { lock_.queueBusy_.clear(std::memory_order_release); }
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;

 private:
  TurnLock& lock_;
};

bool TurnLock::acquire(std::optional<Clock::time_point> deadline) {
  std::optional<Waiter> waiter;
  {
    const QueueHold hold(*this);
    if (!held_ && first_ == nullptr) {
      held_ = true;
      return true;
    }
    waiter.emplace();
    enqueue(*waiter);
  }
  return await(*waiter, deadline);
}

bool TurnLock::await(Waiter& waiter, std::optional<Clock::time_point> deadline) {
  const auto granted = [&waiter] { return waiter.granted; };
  std::unique_lock<std::mutex> guard(waiter.lock);
  if (!deadline) {
    waiter.turn.wait(guard, granted);
    return true;
  }
  if (waiter.turn.wait_until(guard, *deadline, granted)) return true;
  guard.unlock();
  {
    const QueueHold hold(*this);
    if (waiter.queued) {
      remove(waiter);
      return false;
    }
  }
  // Taken off the queue by a release that is handing the lock over right now: it is ours.
  guard.lock();
  waiter.turn.wait(guard, granted);
  return true;
}

void TurnLock::release() {
  Waiter* next = nullptr;
  {
    const QueueHold hold(*this);
    next = first_;
    if (next == nullptr) {
      held_ = false;
      return;
    }
    remove(*next);  // the lock stays held: no thread can take it in between
  }
  // The waiter stays until it has seen `granted`, which it reads under its own mutex.
  const std::lock_guard<std::mutex> guard(next->lock);
  next->granted = true;
  next->turn.notify_one();
}

std::size_t TurnLock::waiting() {
  const QueueHold hold(*this);
  std::size_t count = 0;
  for (const Waiter* w = first_; w != nullptr; w = w->next) ++count;
  return count;
}

void TurnLock::enqueue(Waiter& waiter) noexcept {
  waiter.previous = last_;
  waiter.next = nullptr;
  if (last_ != nullptr)
    last_->next = &waiter;
  else
    first_ = &waiter;
  last_ = &waiter;
  waiter.queued = true;
}

void TurnLock::remove(Waiter& waiter) noexcept {
  (waiter.previous != nullptr ? waiter.previous->next : first_) = waiter.next;
  (waiter.next != nullptr ? waiter.next->previous : last_) = waiter.previous;
  waiter.next = waiter.previous = nullptr;
  waiter.queued = false;
}

}  // namespace kav
