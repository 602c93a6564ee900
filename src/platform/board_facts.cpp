/*
 * Turns key=value text into a string map and answers HID queries from it. Parsing keeps values as
 * raw text; the number, attribute and language lookups convert them on each call. Nothing is
 * shared between calls but the SimInfo the caller passes.
 */
#include "platform/board_facts.h"

#include <cstdlib>
#include <sstream>

namespace kav::platform {
namespace {
constexpr std::size_t kMaxValueLength = 254;
}  // namespace

SimInfo parseSimInfo(const std::string& text) {
  SimInfo info;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    // A repeated key overwrites the earlier value; only the first '=' splits, so "a=b=c" stores
    // "b=c" under "a".
    info.values[line.substr(0, eq)] = line.substr(eq + 1, kMaxValueLength);
  }
  return info;
}

std::uint16_t infoNumber(const SimInfo& info, const char* key) {
  const std::string* value = info.find(key);
  // Text without leading digits also gives 0, and only the low 16 bits are kept.
  return value ? static_cast<std::uint16_t>(std::strtoul(value->c_str(), nullptr, 0)) : 0;
}

bool infoAttributes(const SimInfo& info, HidAttributes& attributes) {
  // Checked by presence, since infoNumber gives 0 for a missing key too; a missing release simply
  // reads as 0.
  if (!info.find("vendor_id") || !info.find("product_id")) return false;
  attributes.vendorId = infoNumber(info, "vendor_id");
  attributes.productId = infoNumber(info, "product_id");
  attributes.versionNumber = infoNumber(info, "release");
  return true;
}

const char* infoStringKey(HidStringKind kind) noexcept {
  switch (kind) {
    case HidStringKind::Manufacturer: return "manufacturer";
    case HidStringKind::Product: return "product";
    case HidStringKind::SerialNumber: break;
  }
  return "serial";
}

bool infoLanguageIds(const SimInfo& info, HidString& text) {
  const std::string* ids = info.find("language_ids");
  if (!ids || ids->empty()) return false;
  std::size_t n = 0;
  for (const char* p = ids->c_str(); *p && n < text.size();) {
    char* end = nullptr;
    const unsigned long unit = std::strtoul(p, &end, 0);
    // No digits here, as at the second comma of "0x0409,,0x0407"; units already stored stay in
    // `text`.
    if (end == p) return false;
    text[n++] = static_cast<char16_t>(unit);
    p = *end == ',' ? end + 1 : end;
  }
  return true;
}

}  // namespace kav::platform
