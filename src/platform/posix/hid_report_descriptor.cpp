/*
 * Walks a HID report descriptor item by item and adds up, per report ID, the bits of the input,
 * output and feature reports, to find the longest of each kind. Global items change a running
 * state, and a main item applies that state to the totals of its kind. A usage is held just until
 * the next main item, where it may name the top-level collection. Damage does not keep the results
 * from being filled in: it leaves `complete` false, so a caller that needs a sound descriptor must
 * test that flag.
 */
#include "platform/posix/hid_report_descriptor.h"

#include <algorithm>

namespace kav::platform::posix {
namespace {

// Item types and tags (Device Class Definition for HID 1.11, 6.2.2).
constexpr unsigned kTypeMain = 0;
constexpr unsigned kTypeGlobal = 1;
constexpr unsigned kTypeLocal = 2;
constexpr unsigned kMainInput = 8;
constexpr unsigned kMainOutput = 9;
constexpr unsigned kMainCollection = 10;
constexpr unsigned kMainFeature = 11;
constexpr unsigned kMainEndCollection = 12;
constexpr unsigned kGlobalUsagePage = 0;
constexpr unsigned kGlobalReportSize = 7;
constexpr unsigned kGlobalReportId = 8;
constexpr unsigned kGlobalReportCount = 9;
constexpr unsigned kGlobalPush = 10;
constexpr unsigned kGlobalPop = 11;
constexpr unsigned kLocalUsage = 0;
constexpr std::uint8_t kLongItem = 0xFE;
// 65535 bytes expressed in bits (524280). Totals stop here, so a length in bytes made from one
// fits 16 bits.
constexpr std::uint64_t kMaxReportBits = 0xFFFFu * 8u;

struct Globals {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

// Bits of each report, by report ID, for one kind of main item.
struct ReportBits {
  std::uint64_t bits[256] = {};
  void add(const Globals& g) {
    std::uint64_t& total = bits[g.reportId];
    // The product is taken in 64 bits, where two 32-bit factors plus a capped total cannot
    // overflow. A size of 8 and a count of 64 add 512 bits, or 64 bytes.
    total = std::min<std::uint64_t>(total + std::uint64_t{g.reportSize} * g.reportCount, kMaxReportBits);
  }
  std::uint32_t longestBytes() const {
    std::uint64_t longest = 0;
    for (std::uint64_t b : bits) longest = std::max(longest, b);
    // A partial byte counts as a whole one: 12 bits give (12 + 7) / 8 = 2 bytes.
    return static_cast<std::uint32_t>((longest + 7) / 8);
  }
};

}  // namespace

ReportLayout parseReportDescriptor(const std::uint8_t* descriptor, std::size_t length) noexcept {
  ReportLayout layout;
  Globals globals;
  Globals saved[8];
  std::size_t depth = 0;
  std::uint32_t usage = 0;  // the last Usage local item since the last main item
  bool haveUsage = false;
  bool usageHasPage = false;  // a 4-byte usage carries its own page in the high half
  int collectionDepth = 0;
  bool topLevelSeen = false;
  ReportBits input, output, feature;
  std::size_t i = 0;
  bool whole = length > 0;
  while (i < length) {
    const std::uint8_t prefix = descriptor[i++];
    if (prefix == kLongItem) {
      // After its prefix a long item has a length byte, a tag byte and then the data, hence the 2.
      // The first test must come first, as it guards the read of the length byte.
      if (i >= length || i + 2u + descriptor[i] > length) {
        whole = false;
        break;
      }
      i += 2u + descriptor[i];
      continue;
    }
    // A size code of 3 means four bytes. Prefix 0x75 splits into one byte of data, type 1 (global)
    // and tag 7 (report size).
    const std::size_t size = (prefix & 3u) == 3u ? 4u : (prefix & 3u);
    if (i + size > length) {
      whole = false;
      break;
    }
    std::uint32_t value = 0;
    // Data is little-endian: the bytes 00 FF give 0xFF00.
    for (std::size_t k = 0; k < size; ++k) value |= static_cast<std::uint32_t>(descriptor[i + k]) << (8 * k);
    i += size;
    const unsigned type = (prefix >> 2) & 3u;
    const unsigned tag = prefix >> 4;
    if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalUsagePage: globals.usagePage = value; break;
        case kGlobalReportSize: globals.reportSize = value; break;
        case kGlobalReportCount: globals.reportCount = value; break;
        case kGlobalReportId:
          // The mask keeps the ID a valid index into the 256 entries of `bits`.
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
    } else if (type == kTypeLocal && tag == kLocalUsage) {
      usage = value;
      haveUsage = true;
      usageHasPage = size == 4;
    } else if (type == kTypeMain) {
      switch (tag) {
        case kMainInput: input.add(globals); break;
        case kMainOutput: output.add(globals); break;
        case kMainFeature: feature.add(globals); break;
        case kMainCollection:
          // The page is resolved only here, so a Usage Page item that comes after the Usage still
          // counts. A four-byte usage 0xFF000001 gives page 0xFF00 and usage 1 whatever the global
          // page is. A top-level collection without a usage is passed over, and a later one may
          // fill these fields.
          if (collectionDepth == 0 && !topLevelSeen && haveUsage) {
            topLevelSeen = true;
            layout.usagePage = static_cast<std::uint16_t>(usageHasPage ? usage >> 16 : globals.usagePage);
            layout.usage = static_cast<std::uint16_t>(usage);
          }
          ++collectionDepth;
          break;
        case kMainEndCollection:
          if (collectionDepth == 0) {
            whole = false;  // the kernel's parser refuses an underflow
          } else {
            --collectionDepth;
          }
          break;
        default: break;
      }
      haveUsage = false;  // local items last until the next main item
    }
  }
  layout.longestInputBytes = input.longestBytes();
  layout.longestOutputBytes = output.longestBytes();
  layout.longestFeatureBytes = feature.longestBytes();
  // As for the kernel's parser, a collection left open makes the descriptor unusable.
  layout.complete = whole && collectionDepth == 0;
  return layout;
}

}  // namespace kav::platform::posix
