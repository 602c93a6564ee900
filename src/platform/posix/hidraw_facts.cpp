/*
 * Turns the text and bytes that sysfs gives for a hidraw node into checked values, without any I/O
 * of its own. The parsers are strict: a field that is empty, too long or not pure hex yields
 * nothing instead of a partial number. The source that reads sysfs calls them while gathering a
 * node's facts and drops the node if one fails, then has the finished facts turned into the keyed
 * text that a device carries.
 */
#include "platform/posix/hidraw_facts.h"

#include <algorithm>
#include <cstdio>

#include "platform/posix/hid_report_descriptor.h"

namespace kav::platform::posix {
namespace {

// Callers pass at most 8 for `maxDigits`, which is what 32 bits can hold, so `value` cannot
// overflow. Signs, blanks and a "0x" prefix are refused as non-digits.
std::optional<std::uint32_t> hexField(std::string_view text, std::size_t maxDigits) noexcept {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::uint16_t reportBytes(std::uint32_t payload) noexcept {
  // Zero stays zero to say that there is no such report, while 64 becomes 65. The limit keeps
  // 65535 + 1 from narrowing to 0.
  return payload == 0 ? 0 : static_cast<std::uint16_t>(std::min<std::uint32_t>(payload + 1, 0xFFFF));
}

}  // namespace

std::optional<HidId> parseHidId(std::string_view text) noexcept {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto bus = hexField(text.substr(0, first), 4);
  const auto vendor = hexField(text.substr(first + 1, second - first - 1), 8);
  // This takes all the rest, so a third colon lands in the product field and is refused as a
  // non-digit. Text ending at the second colon gives an empty field, refused too.
  const auto product = hexField(text.substr(second + 1), 8);
  // Vendor and product are written with eight digits but must fit 16 bits; a larger value is
  // refused, not cut down to some other device's identifier.
  if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
  return HidId{static_cast<std::uint16_t>(*bus), static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product)};
}

std::optional<std::uint16_t> parseHex16(std::string_view text) noexcept {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const auto value = hexField(text, 4);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

bool capsFromDescriptor(const std::string& descriptor, HidCaps& caps, bool& numbered) noexcept {
  // The reader fetches up to one byte past the limit, so an overlong descriptor arrives with 4097
  // bytes and is refused here instead of being parsed as if it were whole.
  if (descriptor.empty() || descriptor.size() > kMaxReportDescriptorBytes) return false;
  const ReportLayout layout =
      parseReportDescriptor(reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size());
  // Tested before anything is written, so `caps` and `numbered` keep their old values on failure.
  if (!layout.complete || layout.longestInputBytes == 0 || layout.longestOutputBytes == 0) return false;
  caps = HidCaps{};
  caps.usagePage = layout.usagePage;
  caps.usage = layout.usage;
  caps.inputReportByteLength = reportBytes(layout.longestInputBytes);
  caps.outputReportByteLength = reportBytes(layout.longestOutputBytes);
  caps.featureReportByteLength = reportBytes(layout.longestFeatureBytes);
  numbered = layout.numbered;
  return true;
}

SimInfo factsAsInfo(const HidrawFacts& facts) {
  SimInfo info;
  info.values["vendor_id"] = hex4(facts.attributes.vendorId);
  info.values["product_id"] = hex4(facts.attributes.productId);
  info.values["release"] = hex4(facts.attributes.versionNumber);
  // A string the device lacks leaves its key out, which keeps it distinct from an empty string.
  if (facts.manufacturer) info.values["manufacturer"] = *facts.manufacturer;
  if (facts.product) info.values["product"] = *facts.product;
  if (facts.serial) info.values["serial"] = *facts.serial;
  // The kernel reads string descriptor 0 itself when the device is enumerated and reads every
  // string in its first language; sysfs does not show the descriptor. That language is US
  // English on practically every device, and it is what the strings above are in.
  info.values["language_ids"] = "0x0409";
  return info;
}

}  // namespace kav::platform::posix
