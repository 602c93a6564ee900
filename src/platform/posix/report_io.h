// Report I/O on a board's file descriptor: a hidraw node or a session socket of a simulated
// board. The core always sees the 65-byte layout with the report-ID byte first; for unnumbered
// hidraw reports the byte is stripped on the way out and added on the way in.
#pragma once
#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

WriteOutcome writeReport(Device& device, const std::uint8_t* report, std::uint32_t length, std::uint32_t timeoutMs);
bool flushInput(Device& device);
std::unique_ptr<ReportReader> makeReportReader(Device& device);

}  // namespace kav::platform::posix
