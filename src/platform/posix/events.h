// Events of the Linux platform: manual or automatic reset, named within the process.
#pragma once
#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

EventHandle createEvent(const std::string& name, bool manualReset, bool initiallySignalled);
bool setEvent(EventHandle handle);
bool resetEvent(EventHandle handle);
WaitOutcome waitEvent(EventHandle handle, std::uint32_t milliseconds);
void closeEvent(EventHandle handle);
bool eventExists(const std::string& name);

}  // namespace kav::platform::posix
