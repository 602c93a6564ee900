// hidraw nodes: found through /sys/class/hidraw, their identifiers from the HID device's uevent,
// release number and strings from the USB device above it, report layout from the descriptor.
#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/posix/hid_report_descriptor.h"
#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {
namespace {

constexpr const char* kClassDir = "/sys/class/hidraw";
constexpr const char* kDevPrefix = "/dev/";

// False means the file could not be opened, and `text` is then unchanged. An empty file is a
// success with empty text.
bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Strips line ends only; trailing spaces stay, as they may belong to the string.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// "/dev/hidraw3" -> "hidraw3"
std::string nodeName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// For "/dev/hidraw3" this is "/sys/class/hidraw/hidraw3/device".
std::string hidDeviceDir(const Device& device) {
  return std::string(kClassDir) + "/" + nodeName(device.path) + "/device";
}

// The USB device directory above the HID device: the nearest ancestor with a bcdDevice file.
std::string usbDeviceDir(const Device& device) {
  char resolved[PATH_MAX];
  // "device" is a symbolic link, so it has to be resolved first: cutting components off the
  // unresolved path would climb through /sys/class instead of the device's real ancestors.
  if (!::realpath(hidDeviceDir(device).c_str(), resolved)) return {};
  std::string dir = resolved;
  // Each round drops the last component. From "/sys" the cut leaves an empty string, which ends
  // the loop.
  while (dir.size() > 1) {
    std::string probe;
    if (readFile(dir + "/bcdDevice", probe)) return dir;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return {};
}

}  // namespace

// Lists the nodes by number, not by name, so that hidraw2 comes before hidraw10. The number is
// kept beside the path just for the sort. Without the class directory the list is empty.
std::vector<std::string> hidrawPaths() {
  std::vector<std::pair<long, std::string>> nodes;
  DIR* d = ::opendir(kClassDir);
  if (!d) return {};
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    // Passes over "." and ".." and a bare "hidraw", which has no number after its six letters.
    if (name.rfind("hidraw", 0) != 0 || name.size() == 6) continue;
    nodes.emplace_back(std::strtol(name.c_str() + 6, nullptr, 10), kDevPrefix + name);
  }
  ::closedir(d);
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& node : nodes) paths.push_back(std::move(node.second));
  return paths;
}

// Needs a readable HID_ID line to succeed; the release number is optional and stays 0 when there
// is no USB ancestor to take it from.
bool hidrawAttributes(const Device& device, HidAttributes& attributes) {
  std::string uevent;
  if (!readFile(hidDeviceDir(device) + "/uevent", uevent)) return false;
  std::istringstream lines(uevent);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    // HID_ID=0003:00001209:00000001 (bus, vendor, product)
    if (line.rfind("HID_ID=", 0) != 0) continue;
    unsigned bus = 0;
    unsigned long vendor = 0;
    unsigned long product = 0;
    std::istringstream fields(line.substr(7));
    char colon = 0;
    // `std::hex` holds for all three numbers, and `colon` merely swallows the separators. The
    // example above yields vendor 0x1209 and product 1; the bus is read only to get past it.
    fields >> std::hex >> bus >> colon >> vendor >> colon >> product;
    // A field that does not parse fails the whole call rather than leaving a zero identifier.
    if (!fields) return false;
    attributes.vendorId = static_cast<std::uint16_t>(vendor);
    attributes.productId = static_cast<std::uint16_t>(product);
    found = true;
  }
  if (!found) return false;
  std::string release;
  const std::string usb = usbDeviceDir(device);
  attributes.versionNumber = 0;
  // The text is hex without a prefix, so "0100" becomes 0x0100, and the conversion stops at the
  // newline.
  if (!usb.empty() && readFile(usb + "/bcdDevice", release))
    attributes.versionNumber = static_cast<std::uint16_t>(std::strtoul(release.c_str(), nullptr, 16));
  return true;
}

// The strings belong to the USB device, so a node without a USB ancestor has none. A string the
// device lacks has no file in sysfs, which also gives false.
bool hidrawString(const Device& device, HidStringKind kind, HidString& text) {
  const std::string usb = usbDeviceDir(device);
  if (usb.empty()) return false;
  const char* file = kind == HidStringKind::Manufacturer ? "manufacturer"
                     : kind == HidStringKind::Product    ? "product"
                                                         : "serial";
  std::string value;
  if (!readFile(usb + "/" + file, value)) return false;
  // sysfs ends the value with a newline that is not part of the device's string.
  widenUtf8(trimmed(value), text.data(), text.size());
  return true;
}

// Only the input length in `caps` is written. A 64-byte payload gives 65; the limit is applied
// before narrowing, since 65535 + 1 would otherwise wrap to 0 in 16 bits.
bool hidrawCaps(const Device& device, HidCaps& caps, bool& numbered) {
  std::string descriptor;
  if (!readFile(hidDeviceDir(device) + "/report_descriptor", descriptor)) return false;
  const InputReportLayout layout =
      parseReportDescriptor(reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size());
  numbered = layout.numbered;
  // As on Windows, the length counts the report-ID byte whether or not the device numbers reports.
  caps.inputReportByteLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(layout.longestInputBytes + 1, 0xFFFF));
  return true;
}

}  // namespace kav::platform::posix
