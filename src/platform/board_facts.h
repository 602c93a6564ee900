// The text facts of a board under the keys of a simulated board's announcement file (vendor_id,
// product_id, release, manufacturer, product, serial, language_ids, input_report_length, ...),
// and the HID answers they give. Pure; both platforms read simulated boards' announcements with
// it, and the Linux one also describes hidraw nodes in these terms.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/platform.h"

namespace kav::platform {

struct SimInfo {
  std::map<std::string, std::string> values;
  const std::string* find(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  }
};

// key=value lines; a line without '=' or with an empty key is skipped, a value is cut at 254
// bytes, and a trailing CR is dropped.
SimInfo parseSimInfo(const std::string& text);

// The number under `key` (decimal or 0x hex), 0 when it is missing.
std::uint16_t infoNumber(const SimInfo& info, const char* key);

// HidD_GetAttributes from the facts: false unless they name the vendor and the product.
bool infoAttributes(const SimInfo& info, HidAttributes& attributes);

// The key of a string descriptor's text.
const char* infoStringKey(HidStringKind kind) noexcept;

// String descriptor 0 (the language identifiers, "0x0409,0x0407"): the units into `text`,
// as many as fit; false when there are none or they cannot be read.
bool infoLanguageIds(const SimInfo& info, HidString& text);

}  // namespace kav::platform
