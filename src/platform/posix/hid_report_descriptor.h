// What the Linux platform needs from a HID report descriptor: the longest report of each kind,
// whether reports carry a report-ID byte, and the usage of the first top-level collection.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::platform::posix {

// The kernel's limit on a report descriptor (HID_MAX_DESCRIPTOR_SIZE in linux/hid.h): a longer
// one is not a descriptor the kernel would have handed out.
inline constexpr std::size_t kMaxReportDescriptorBytes = 4096;

struct ReportLayout {
  // Payloads of the longest input, output and feature reports, without a report-ID byte.
  std::uint32_t longestInputBytes = 0;
  std::uint32_t longestOutputBytes = 0;
  std::uint32_t longestFeatureBytes = 0;
  bool numbered = false;       // the descriptor declares report IDs
  std::uint16_t usagePage = 0;  // of the first top-level collection
  std::uint16_t usage = 0;
  bool complete = false;       // not empty, every item whole, every collection closed
};

// Reads the items of `descriptor`; a truncated item ends the parse with what came before it.
ReportLayout parseReportDescriptor(const std::uint8_t* descriptor, std::size_t length) noexcept;

}  // namespace kav::platform::posix
