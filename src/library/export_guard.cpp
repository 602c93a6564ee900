#include "library/export_guard.h"

#include <atomic>
#include <chrono>

#include "base/process_state.h"
#include "library/turn_lock.h"
#include "platform/platform.h"
#include "transport/thread_param.h"

namespace kav {
namespace {

// Never destroyed: an export may run after the static destructors (a thread still calling while
// the process exits).
TurnLock& libraryLock() noexcept {
  static ProcessState<TurnLock> lock;
  return lock.get();
}

// The thread that holds the library lock, kNoThreadId while none does. Only the holder can find
// its own identifier here, so a thread that does is inside a call already. An identifier, not a
// thread-local flag: see onReaderThread.
std::atomic<platform::ThreadId> holder{platform::kNoThreadId};

platform::ThreadId thisThread() noexcept { return platform::systemPlatform().currentThreadId(); }

}  // namespace

LibraryCall::LibraryCall(std::optional<std::uint32_t> timeoutMs) noexcept {
  if (holder.load() == thisThread() || transport::onReaderThread()) {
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
  if (held) holder = thisThread();
}

LibraryCall::~LibraryCall() {
  if (entry_ != Entry::Entered) return;
  holder = platform::kNoThreadId;
  try {
    libraryLock().release();
  } catch (...) {  // cannot happen for a lock this thread holds
  }
}

}  // namespace kav
