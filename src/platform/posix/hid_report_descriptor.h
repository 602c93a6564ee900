// What the Linux platform needs from a HID report descriptor: the longest input report and
// whether reports carry a report-ID byte.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::platform::posix {

struct InputReportLayout {
  std::uint32_t longestInputBytes = 0;  // payload of the longest input report, without a report ID
  bool numbered = false;                // the descriptor declares report IDs
};

InputReportLayout parseReportDescriptor(const std::uint8_t* descriptor, std::size_t length) noexcept;

}  // namespace kav::platform::posix
