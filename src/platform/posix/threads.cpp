#include "platform/posix/threads.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace kav::platform::posix {
namespace {

thread_local ThreadControl* currentControl = nullptr;

void runThread(std::shared_ptr<ThreadControl> control, ThreadStart start, void* argument) {
  control->id = currentThreadId();
  {
    std::unique_lock<std::mutex> guard(control->lock);
    control->changed.notify_all();  // the identifier is known
    control->changed.wait(guard, [&] { return control->resumed; });
  }
  currentControl = control.get();
  const std::uint32_t exitCode = start(argument);
  currentControl = nullptr;
  {
    const std::lock_guard<std::mutex> guard(control->lock);
    control->exitCode = exitCode;
    control->finished = true;
  }
  control->changed.notify_all();
}

}  // namespace

ThreadControl* currentThreadControl() noexcept { return currentControl; }

ThreadHandle createThreadSuspended(ThreadStart start, void* argument, ThreadId& id) {
  auto ref = std::make_unique<ThreadRef>();
  ref->control = std::make_shared<ThreadControl>();
  ThreadControl& control = *ref->control;
  control.wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!control.wake) return ThreadHandle::None;
  try {
    ref->thread = std::thread(runThread, ref->control, start, argument);
  } catch (const std::system_error&) {
    return ThreadHandle::None;
  }
  {
    std::unique_lock<std::mutex> guard(control.lock);
    control.changed.wait(guard, [&] { return control.id.load() != kNoThreadId; });
  }
  id = control.id;
  return handleOf<ThreadHandle>(ref.release());
}

bool resumeThread(ThreadHandle handle) {
  ThreadControl& c = asThread(handle);
  {
    const std::lock_guard<std::mutex> guard(c.lock);
    c.resumed = true;
  }
  c.changed.notify_all();
  return true;
}

bool threadExitCode(ThreadHandle handle, std::uint32_t& exitCode) {
  ThreadControl& c = asThread(handle);
  const std::lock_guard<std::mutex> guard(c.lock);
  exitCode = c.finished ? c.exitCode : kStillActive;
  return true;
}

WaitOutcome waitThread(ThreadHandle handle, std::uint32_t milliseconds) {
  ThreadControl& c = asThread(handle);
  std::unique_lock<std::mutex> guard(c.lock);
  return c.changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                            [&] { return c.finished; })
             ? WaitOutcome::Signalled
             : WaitOutcome::TimedOut;
}

// A thread that has finished its start routine, or does within the grace period, is joined:
// the few steps it takes after the routine's last act (runThread's own end) are then over, also
// before a library that is being unloaded goes. One still running goes on, detached.
void closeThread(ThreadHandle handle) {
  constexpr auto kFinishGrace = std::chrono::milliseconds(1000);
  std::unique_ptr<ThreadRef> ref(reinterpret_cast<ThreadRef*>(static_cast<std::uintptr_t>(handle)));
  ThreadControl& c = *ref->control;
  bool finished = false;
  {
    std::unique_lock<std::mutex> guard(c.lock);
    finished = c.changed.wait_for(guard, kFinishGrace, [&] { return c.finished; });
  }
  if (!ref->thread.joinable()) return;
  if (finished && ref->thread.get_id() != std::this_thread::get_id())
    ref->thread.join();
  else
    ref->thread.detach();
}

// The identifier is asked before every transfer; a system call each time costs more than the
// rest of the check. A forked child's thread has a new identifier, so the cache is cleared there.
namespace {
thread_local ThreadId cachedThreadId = kNoThreadId;
void forgetThreadId() noexcept { cachedThreadId = kNoThreadId; }
const int forkHandlerInstalled = ::pthread_atfork(nullptr, nullptr, &forgetThreadId);
}  // namespace

ThreadId currentThreadId() {
  (void)forkHandlerInstalled;
  if (cachedThreadId == kNoThreadId) cachedThreadId = static_cast<ThreadId>(::gettid());
  return cachedThreadId;
}

bool wakeThread(ThreadHandle handle) {
  const std::uint64_t one = 1;
  return ::write(asThread(handle).wake.get(), &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

}  // namespace kav::platform::posix
