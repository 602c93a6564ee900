// Threads of the Linux platform: made suspended, resumed, with an exit code and a wake-up that
// ends their alertable sleep.
#pragma once
#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

ThreadHandle createThreadSuspended(ThreadStart start, void* argument, ThreadId& id);
bool resumeThread(ThreadHandle handle);
bool threadExitCode(ThreadHandle handle, std::uint32_t& exitCode);
WaitOutcome waitThread(ThreadHandle handle, std::uint32_t milliseconds);
void closeThread(ThreadHandle handle);
ThreadId currentThreadId();
bool wakeThread(ThreadHandle handle);

}  // namespace kav::platform::posix
