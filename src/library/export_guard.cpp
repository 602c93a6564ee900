#include "library/export_guard.h"

#include <atomic>
#include <chrono>

#include "base/process_state.h"
#include "library/boards.h"
#include "library/turn_lock.h"
#include "platform/platform.h"
#include "transport/device_list.h"
#include "transport/thread_param.h"

namespace kav {
namespace {

platform::ThreadId thisThread() noexcept { return platform::systemPlatform().currentThreadId(); }

}  // namespace

// The holder's identifier, not a thread-local flag: see onReaderThread. Only the holder can find
// its own identifier in `holder`, so a thread that does is inside a call on the board already.
LibraryCall::LibraryCall(kavrilo_board& board, std::optional<std::uint32_t> timeoutMs) noexcept
    : board_(board) {
  if (heldByThisThread(board) || transport::onReaderThread()) {
    entry_ = Entry::Refused;
    return;
  }
  std::optional<TurnLock::Clock::time_point> deadline;
  if (timeoutMs) deadline = TurnLock::Clock::now() + std::chrono::milliseconds(*timeoutMs);
  bool held = false;
  try {
    held = board.lock.acquire(deadline);
  } catch (...) {  // the system refused its own lock: as if not had in time
  }
  entry_ = held ? Entry::Entered : Entry::TimedOut;
  if (held) board.holder = thisThread();
}

LibraryCall::~LibraryCall() {
  if (entry_ != Entry::Entered) return;
  board_.holder = platform::kNoThreadId;
  try {
    board_.lock.release();
  } catch (...) {  // cannot happen for a lock this thread holds
  }
}

ListCall::ListCall() noexcept
    : entered_(!heldByThisThread(BoardInUse().board()) && !transport::onReaderThread()) {
  if (entered_) transport::deviceListLock().lock();
}

ListCall::~ListCall() {
  if (entered_) transport::deviceListLock().unlock();
}

}  // namespace kav
