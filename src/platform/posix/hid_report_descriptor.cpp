#include "platform/posix/hid_report_descriptor.h"

#include <algorithm>
#include <map>

namespace kav::platform::posix {
namespace {

constexpr unsigned kTypeMain = 0;
constexpr unsigned kTypeGlobal = 1;
constexpr unsigned kMainInput = 8;
constexpr unsigned kGlobalReportSize = 7;
constexpr unsigned kGlobalReportId = 8;
constexpr unsigned kGlobalReportCount = 9;
constexpr unsigned kGlobalPush = 10;
constexpr unsigned kGlobalPop = 11;
constexpr std::uint8_t kLongItem = 0xFE;

struct Globals {
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

}  // namespace

InputReportLayout parseReportDescriptor(const std::uint8_t* descriptor, std::size_t length) noexcept {
  InputReportLayout layout;
  Globals globals;
  Globals saved[8];
  std::size_t depth = 0;
  std::uint64_t bits[256] = {};
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t prefix = descriptor[i++];
    if (prefix == kLongItem) {
      if (i >= length) break;
      i += 2u + descriptor[i];
      continue;
    }
    const std::size_t size = (prefix & 3u) == 3u ? 4u : (prefix & 3u);
    if (i + size > length) break;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < size; ++k) value |= static_cast<std::uint32_t>(descriptor[i + k]) << (8 * k);
    i += size;
    const unsigned type = (prefix >> 2) & 3u;
    const unsigned tag = prefix >> 4;
    if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalReportSize: globals.reportSize = value; break;
        case kGlobalReportCount: globals.reportCount = value; break;
        case kGlobalReportId:
          globals.reportId = value & 0xFFu;
          layout.numbered = true;
          break;
        case kGlobalPush:
          if (depth < 8) saved[depth++] = globals;
          break;
        case kGlobalPop:
          if (depth > 0) globals = saved[--depth];
          break;
        default: break;
      }
    } else if (type == kTypeMain && tag == kMainInput) {
      std::uint64_t& total = bits[globals.reportId];
      total = std::min<std::uint64_t>(total + std::uint64_t{globals.reportSize} * globals.reportCount, 0xFFFFu * 8u);
    }
  }
  for (std::uint64_t b : bits)
    layout.longestInputBytes = std::max(layout.longestInputBytes, static_cast<std::uint32_t>((b + 7) / 8));
  return layout;
}

}  // namespace kav::platform::posix
