// The facts of a hidraw node as sysfs gives them, and the pure steps that turn sysfs text into
// them: the HID device's HID_ID, the USB device's hex attributes, the report descriptor.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

inline constexpr std::uint16_t kBusUsb = 0x0003;  // BUS_USB in linux/input.h

struct HidId {
  std::uint16_t bus = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

struct HidrawFacts {
  HidAttributes attributes;
  std::optional<std::string> manufacturer, product, serial;  // absent where the device has none
  HidCaps caps;
  bool numbered = false;
};

// HID_ID of a HID device's uevent, "0003:00001209:00000001" (bus, vendor, product in hex, as
// the kernel's hid-core writes it). Nothing for text of any other form.
std::optional<HidId> parseHidId(std::string_view text) noexcept;

// A sysfs hex attribute of four digits or fewer ("1209", "0100"), a trailing newline allowed.
std::optional<std::uint16_t> parseHex16(std::string_view text) noexcept;

// The capabilities of a device with report descriptor `descriptor`, as HidP_GetCaps gives them
// (report lengths count the report-ID byte, 0 where there is no report of that kind), and
// whether its reports are numbered. False for an empty, truncated or overlong descriptor, or
// one without an input and an output report: no board can be talked to through it.
bool capsFromDescriptor(const std::string& descriptor, HidCaps& caps, bool& numbered) noexcept;

// The facts under the keys the platform reads a board's facts by.
SimInfo factsAsInfo(const HidrawFacts& facts);

}  // namespace kav::platform::posix
