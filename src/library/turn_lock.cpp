#include "library/turn_lock.h"

namespace kav {

bool TurnLock::acquire(std::optional<Clock::time_point> deadline) {
  std::unique_lock<std::mutex> guard(state_);
  if (!held_ && first_ == nullptr) {
    held_ = true;
    return true;
  }
  Waiter waiter;
  enqueue(waiter);
  const auto granted = [&waiter] { return waiter.granted; };
  if (!deadline) {
    waiter.turn.wait(guard, granted);
    return true;
  }
  if (waiter.turn.wait_until(guard, *deadline, granted)) return true;
  remove(waiter);  // not granted: still queued
  return false;
}

void TurnLock::release() {
  const std::lock_guard<std::mutex> guard(state_);
  Waiter* next = first_;
  if (next == nullptr) {
    held_ = false;
    return;
  }
  // Handed over while held: no thread can take it in between.
  remove(*next);
  next->granted = true;
  next->turn.notify_one();  // under state_: the waiter cannot leave, and end its condition, before this returns
}

void TurnLock::enqueue(Waiter& waiter) noexcept {
  waiter.previous = last_;
  if (last_ != nullptr)
    last_->next = &waiter;
  else
    first_ = &waiter;
  last_ = &waiter;
}

void TurnLock::remove(Waiter& waiter) noexcept {
  (waiter.previous != nullptr ? waiter.previous->next : first_) = waiter.next;
  (waiter.next != nullptr ? waiter.next->previous : last_) = waiter.previous;
  waiter.next = waiter.previous = nullptr;
}

}  // namespace kav
