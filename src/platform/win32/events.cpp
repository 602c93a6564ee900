// Named events: the connection's write, read and hand-over events.
#include "platform/win32/handle_cast.h"
#include "platform/win32/wait_outcome.h"
#include "platform/win32/win32_platform.h"

namespace kav::platform::win32 {

// An empty name is passed as null, which makes an unnamed event. If the name already exists,
// CreateEventA opens that event and ignores the reset mode and initial state given here.
EventHandle Win32Platform::createEvent(const std::string& name, bool manualReset,
                                       bool initiallySignalled) {
  return toOpaque<EventHandle>(CreateEventA(nullptr, manualReset ? TRUE : FALSE,
                                            initiallySignalled ? TRUE : FALSE,
                                            name.empty() ? nullptr : name.c_str()));
}

bool Win32Platform::setEvent(EventHandle event) { return SetEvent(toHandle(event)) != FALSE; }

bool Win32Platform::resetEvent(EventHandle event) { return ResetEvent(toHandle(event)) != FALSE; }

WaitOutcome Win32Platform::waitEvent(EventHandle event, std::uint32_t milliseconds) {
  return waitOutcome(WaitForSingleObject(toHandle(event), milliseconds));
}

void Win32Platform::closeEvent(EventHandle event) { CloseHandle(toHandle(event)); }

// Opening is the test, so nothing is created. A failed open of whatever cause reads as absent, and
// the answer holds only for the moment of the call, since the handle is closed at once.
bool Win32Platform::eventExists(const std::string& name) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return false;
  CloseHandle(event);
  return true;
}

}  // namespace kav::platform::win32
