/*
 * Lets a thread sleep until another rings or a timeout passes. A ring is kept in a flag guarded by
 * the lock, so one that comes before the sleep ends it at once, and several before it count as
 * one. A sleep takes the flag down as it leaves.
 */
#include "platform/thread_wake.h"

#include "platform/win32/win32_api.h"

namespace kav::platform {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the lock and the condition variable are one pointer each");

PSRWLOCK asLock(void*& storage) noexcept { return reinterpret_cast<PSRWLOCK>(&storage); }
PCONDITION_VARIABLE asCondition(void*& storage) noexcept {
  return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

}  // namespace

void ThreadWake::ring() noexcept {
  rings_.fetch_add(1, std::memory_order_relaxed);
  AcquireSRWLockExclusive(asLock(lock_));
  // Set under the lock: otherwise a ring could fall between a sleeper's check of the flag and its
  // wait, and be lost.
  rung_ = true;
  ReleaseSRWLockExclusive(asLock(lock_));
  WakeConditionVariable(asCondition(condition_));
}

bool ThreadWake::sleep(std::uint32_t milliseconds) noexcept {
  const ULONGLONG start = GetTickCount64();
  AcquireSRWLockExclusive(asLock(lock_));
  if (!rung_) sleeps_.fetch_add(1, std::memory_order_relaxed);
  // A sleep may end without a ring (the system says so): sleep again for what is left.
  while (!rung_) {
    DWORD left = INFINITE;
    if (milliseconds != INFINITE) {
      const ULONGLONG elapsed = GetTickCount64() - start;
      if (elapsed >= milliseconds) break;
      // Asked for 100 ms and woken without a ring after 30, it waits 70 more; asked for 0, it has
      // left the loop before waiting.
      left = static_cast<DWORD>(milliseconds - elapsed);
    }
    SleepConditionVariableSRW(asCondition(condition_), asLock(lock_), left, 0);
  }
  const bool rung = rung_;
  rung_ = false;
  ReleaseSRWLockExclusive(asLock(lock_));
  return rung;
}

void ThreadWake::clear() noexcept {
  AcquireSRWLockExclusive(asLock(lock_));
  rung_ = false;
  ReleaseSRWLockExclusive(asLock(lock_));
}

}  // namespace kav::platform
