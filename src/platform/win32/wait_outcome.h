// A wait function's result in the platform interface's terms.
#pragma once
#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace kav::platform::win32 {

// `result` of WaitForSingleObject, or of WaitForMultipleObjects over objects of which any one
// ends the wait.
inline WaitOutcome waitOutcome(DWORD result, DWORD objectCount = 1) noexcept {
  if (result < WAIT_OBJECT_0 + objectCount) return WaitOutcome::Signalled;
  if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + objectCount) {
    return WaitOutcome::Abandoned;
  }
  if (result == WAIT_TIMEOUT) return WaitOutcome::TimedOut;
  return WaitOutcome::Failed;
}

}  // namespace kav::platform::win32
