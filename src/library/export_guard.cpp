#include "library/export_guard.h"

#include <chrono>

#include "library/process_state.h"
#include "library/turn_lock.h"
#include "transport/thread_param.h"

namespace kav {
namespace {

// Never destroyed: an export may run after the static destructors (a thread still calling while
// the process exits).
TurnLock& libraryLock() noexcept {
  static ProcessState<TurnLock> lock;
  return lock.get();
}

// Whether this thread holds the library lock now.
thread_local bool insideCall = false;

}  // namespace

LibraryCall::LibraryCall(std::optional<std::uint32_t> timeoutMs) noexcept {
  if (insideCall || transport::onReaderThread()) {
    entry_ = Entry::Refused;
    return;
  }
  std::optional<TurnLock::Clock::time_point> deadline;
  if (timeoutMs) deadline = TurnLock::Clock::now() + std::chrono::milliseconds(*timeoutMs);
  bool held = false;
  try {
    held = libraryLock().acquire(deadline);
  } catch (...) {  // the system refused its own lock: as if not had in time
  }
  entry_ = held ? Entry::Entered : Entry::TimedOut;
  insideCall = held;
}

LibraryCall::~LibraryCall() {
  if (entry_ != Entry::Entered) return;
  insideCall = false;
  try {
    libraryLock().release();
  } catch (...) {  // cannot happen for a lock this thread holds
  }
}

}  // namespace kav
