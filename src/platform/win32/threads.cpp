// Threads made for the library (the connection's reader).
//
// A library that unloads holds the loader lock, and a thread cannot end while another holds it
// (its end notifies the loaded modules). A wait on the thread's own handle therefore cannot end
// during unload. So each thread carries a `finished` event that it sets once its start routine
// has returned, and the waits of this file end on that event or on the thread's end, whichever
// comes first. The set is the thread's last act in library code: it is one system call with the
// alertable wait that ends the thread (signalAndExit below), so the image may be unmapped as soon
// as the event is seen.
//
// A new thread also takes the loader lock before it first runs its start address (it notifies
// the loaded modules that it attaches). A thread resumed just before an unload would wait for
// the lock, and run library code only after the image went. So resumeThread returns only once
// the thread has entered threadMain below.
#include <atomic>
#include <new>

#include "platform/win32/handle_cast.h"
#include "platform/win32/wait_outcome.h"
#include "platform/win32/win32_platform.h"

namespace kav::platform::win32 {
namespace {

// How long closeThread waits for a thread whose start routine may be returning: a thread is
// normally closed once its start routine has signalled that it is done, and then finishes
// within microseconds. Waiting for that keeps its last instructions in this library before the
// close returns, which matters when the close is part of the library's unload.
constexpr DWORD kReturningWaitMs = 1000;

struct ThreadRecord {
  ThreadStart start = nullptr;
  void* argument = nullptr;
  HANDLE thread = nullptr;
  HANDLE entered = nullptr;   // manual reset; set when the thread has come into threadMain
  HANDLE finished = nullptr;  // manual reset; set when `start` has returned
  std::atomic<std::uint32_t> exitCode{kStillActive};
  // Held by the owner of the ThreadHandle and by the running thread; the last one frees.
  std::atomic<int> holders{2};
  bool resumed = false;  // owner side only
};

ThreadRecord* recordOf(ThreadHandle thread) noexcept {
  return reinterpret_cast<ThreadRecord*>(static_cast<std::uintptr_t>(thread));
}

// How long resumeThread waits for the thread to come into threadMain. Bounded, so that an open
// called under the loader lock (from a client's DllMain) still returns.
constexpr DWORD kEnterWaitMs = 5000;

void freeRecord(ThreadRecord* record) noexcept {
  if (record->entered != nullptr) CloseHandle(record->entered);
  if (record->finished != nullptr) CloseHandle(record->finished);
  delete record;
}

// A system routine as an APC routine: APCs run on the thread in its next alertable wait, and
// one that runs after the library is unmapped must not be code of the library. Through void(*)():
// the one function pointer type GCC lets any other convert from silently.
template <class Function>
PAPCFUNC systemApc(Function* routine) noexcept {
  return reinterpret_cast<PAPCFUNC>(reinterpret_cast<void (*)()>(routine));
}

// Sets `event` and ends the thread without coming back into this library's code, on 32-bit and
// 64-bit Windows alike: the thread's end is queued as an APC whose routine is ExitThread itself,
// and the set and the alertable wait that runs the APC are one call. APCs queued before it
// (wakeThread's) run first, and they are system routines too.
[[noreturn]] void signalAndExit(HANDLE event, DWORD exitCode) noexcept {
  if (QueueUserAPC(systemApc(&ExitThread), GetCurrentThread(), exitCode) != 0) {
    SignalObjectAndWait(event, GetCurrentThread(), INFINITE, TRUE);
  }
  // Only if the system refused the APC or the wait: the plain order, which leaves a few
  // instructions of the library between the set and the end.
  SetEvent(event);
  ExitThread(exitCode);
}

DWORD WINAPI threadMain(LPVOID argument) {
  auto* record = static_cast<ThreadRecord*>(argument);
  SetEvent(record->entered);
  const std::uint32_t exitCode = record->start(record->argument);
  record->exitCode.store(exitCode, std::memory_order_release);
  HANDLE finished = record->finished;
  if (record->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    freeRecord(record);  // the owner has let go already: nobody waits for the event
    ExitThread(exitCode);
  }
  // The owner closes `finished` only after it has seen it set.
  signalAndExit(finished, exitCode);
}

}  // namespace

ThreadHandle Win32Platform::createThreadSuspended(ThreadStart start, void* argument, ThreadId& id) {
  auto* record = new (std::nothrow) ThreadRecord;
  if (record == nullptr) return ThreadHandle::None;
  record->start = start;
  record->argument = argument;
  record->entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  record->finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (record->entered == nullptr || record->finished == nullptr) {
    freeRecord(record);
    return ThreadHandle::None;
  }
  DWORD threadId = 0;
  record->thread = CreateThread(nullptr, 0, threadMain, record, CREATE_SUSPENDED, &threadId);
  if (record->thread == nullptr) {
    freeRecord(record);
    return ThreadHandle::None;
  }
  id = threadId;
  return static_cast<ThreadHandle>(reinterpret_cast<std::uintptr_t>(record));
}

bool Win32Platform::resumeThread(ThreadHandle thread) {
  ThreadRecord* record = recordOf(thread);
  if (ResumeThread(record->thread) == static_cast<DWORD>(-1)) return false;
  record->resumed = true;
  HANDLE ends[] = {record->entered, record->thread};
  WaitForMultipleObjects(2, ends, FALSE, kEnterWaitMs);
  return true;
}

bool Win32Platform::threadExitCode(ThreadHandle thread, std::uint32_t& exitCode) {
  ThreadRecord* record = recordOf(thread);
  DWORD code = 0;
  if (!GetExitCodeThread(record->thread, &code)) return false;
  // A thread whose start routine has returned may still wait to end (for the loader lock). Its
  // result is stored before `finished` is set, so the record itself tells, without a wait on
  // the event (a call into the system before every exchange).
  if (code == STILL_ACTIVE) {
    const std::uint32_t returned = record->exitCode.load(std::memory_order_acquire);
    if (returned != kStillActive) code = returned;
  }
  exitCode = code;
  return true;
}

WaitOutcome Win32Platform::waitThread(ThreadHandle thread, std::uint32_t milliseconds) {
  ThreadRecord* record = recordOf(thread);
  HANDLE ends[] = {record->finished, record->thread};
  return waitOutcome(WaitForMultipleObjects(2, ends, FALSE, milliseconds), 2);
}

void Win32Platform::closeThread(ThreadHandle thread) {
  ThreadRecord* record = recordOf(thread);
  HANDLE handle = record->thread;
  HANDLE ends[] = {record->finished, handle};
  if (!record->resumed) {
    // The thread never ran and never will: nothing of it refers to the record.
    freeRecord(record);
  } else if (WaitForMultipleObjects(2, ends, FALSE, kReturningWaitMs) != WAIT_TIMEOUT) {
    // Its start routine has returned (or the thread was ended from outside): from here on it
    // runs only system code, and nothing of it refers to the record.
    freeRecord(record);
  } else if (record->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // It let go just now and is about to set `finished`: wait for that before the event goes.
    WaitForMultipleObjects(2, ends, FALSE, INFINITE);
    freeRecord(record);
  }
  // Otherwise it still runs its start routine and frees the record when that returns.
  CloseHandle(handle);
}

ThreadId Win32Platform::currentThreadId() { return GetCurrentThreadId(); }

bool Win32Platform::wakeThread(ThreadHandle thread) {
  // Sleep(0) as the APC: it ends the thread's alertable sleep and does nothing else, and it is
  // not code of this library (see signalAndExit).
  return QueueUserAPC(systemApc(&Sleep), recordOf(thread)->thread, 0) != 0;
}

}  // namespace kav::platform::win32
