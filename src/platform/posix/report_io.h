// Report I/O on a board's file descriptor: a hidraw node or a session socket of a simulated
// board. The core always sees the 65-byte layout with the report-ID byte first. How one report
// goes out, comes in or is dropped, and what a read of 0 bytes means, is the device's source's
// (device_source.h); this file waits, times out, flushes and reads ahead the same way for both.
//
// What bounds a write: on a simulated board's socket, the caller's timeout (a full socket is
// waited on for that long). On a hidraw node the caller's timeout cannot be kept: the write
// blocks in the USB core until the board takes the report or the kernel's 5 s time-out of an
// interrupt transfer fails it (ETIMEDOUT, reported as TimedOut).
#pragma once
#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

WriteOutcome writeReport(Device& device, const std::uint8_t* report, std::uint32_t length,
                         std::uint32_t timeoutMs);
bool flushInput(Device& device);
std::unique_ptr<ReportReader> makeReportReader(Device& device);

}  // namespace kav::platform::posix
