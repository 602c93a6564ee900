// hidraw nodes, found through udev: the hidraw subsystem's devices, each with the HID device
// and the USB device above it. Vendor, product, release number and strings are the USB
// device's attributes, the report layout comes from the HID device's report descriptor; all of
// it is in sysfs, so listing opens no node (a keyboard or a security key is never touched).
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/posix/board_watch.h"
#include "platform/posix/device_source.h"
#include "platform/posix/hid_report_descriptor.h"
#include "platform/posix/hidraw_facts.h"

namespace kav::platform::posix {
namespace {

struct UdevFree {
  void operator()(udev* u) const noexcept { udev_unref(u); }
  void operator()(udev_device* d) const noexcept { udev_device_unref(d); }
  void operator()(udev_enumerate* e) const noexcept { udev_enumerate_unref(e); }
};
using Udev = std::unique_ptr<udev, UdevFree>;
using UdevDevice = std::unique_ptr<udev_device, UdevFree>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevFree>;

constexpr const char* kDevPrefix = "/dev/";

// "/dev/hidraw3" -> "hidraw3"
std::string nodeName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The report descriptor as sysfs gives it (binary, so not through udev's text attributes).
// Empty if it cannot be read; one byte longer than the kernel's limit if it is longer.
std::string readDescriptor(udev_device* hid) {
  const char* syspath = udev_device_get_syspath(hid);
  if (!syspath) return {};
  const std::string path = std::string(syspath) + "/report_descriptor";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes(kMaxReportDescriptorBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> attribute(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The facts of the hidraw device `raw`, if it is a USB HID device whose identity can be read.
std::optional<HidrawFacts> factsOf(udev_device* raw) {
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr);
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device");
  if (!hid || !usb) return std::nullopt;  // not a HID device on USB (Bluetooth, I2C, uhid, ...)
  const char* hidId = udev_device_get_property_value(hid, "HID_ID");
  const std::optional<HidId> id = hidId ? parseHidId(hidId) : std::nullopt;
  if (!id || id->bus != kBusUsb) return std::nullopt;
  HidrawFacts facts;
  const auto vendor = attribute(usb, "idVendor");
  const auto product = attribute(usb, "idProduct");
  const auto release = attribute(usb, "bcdDevice");
  if (!vendor || !product || !release) return std::nullopt;
  const auto vendorId = parseHex16(*vendor);
  const auto productId = parseHex16(*product);
  const auto releaseNumber = parseHex16(*release);
  if (!vendorId || !productId || !releaseNumber) return std::nullopt;
  facts.attributes = {*vendorId, *productId, *releaseNumber};
  facts.manufacturer = attribute(usb, "manufacturer");
  facts.product = attribute(usb, "product");
  facts.serial = attribute(usb, "serial");
  const std::string descriptor = readDescriptor(hid);
  if (!capsFromDescriptor(descriptor, facts.caps, facts.numbered)) return std::nullopt;
  return facts;
}

class HidrawSource final : public DeviceSource {
 public:
  std::vector<std::string> paths() const override {
    Udev context(udev_new());
    if (!context) return {};
    UdevEnumerate scan(udev_enumerate_new(context.get()));
    if (!scan || udev_enumerate_add_match_subsystem(scan.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(scan.get()) < 0)
      return {};
    std::vector<std::pair<unsigned long, std::string>> nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
      UdevDevice device(
          udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
      const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
      if (!node || !claims(node)) continue;
      nodes.emplace_back(std::strtoul(node + std::string(kDevPrefix).size() + 6, nullptr, 10),
                         node);
    }
    std::sort(nodes.begin(), nodes.end());  // hidraw2 before hidraw10
    std::vector<std::string> paths;
    for (auto& node : nodes) paths.push_back(std::move(node.second));
    return paths;
  }

  bool claims(const std::string& path) const override {
    return path.rfind(kDevPrefix, 0) == 0 && path.find('/', 5) == std::string::npos &&
           boardwatch::isHidrawName(nodeName(path));
  }

  std::unique_ptr<Device> describe(const std::string& path) const override {
    if (!claims(path)) return nullptr;
    Udev context(udev_new());
    if (!context) return nullptr;
    UdevDevice raw(
        udev_device_new_from_subsystem_sysname(context.get(), "hidraw", nodeName(path).c_str()));
    if (!raw) return nullptr;  // gone since it was listed
    const std::optional<HidrawFacts> facts = factsOf(raw.get());
    if (!facts) return nullptr;
    auto device = std::make_unique<Device>();
    device->source = this;
    device->path = path;
    device->info = factsAsInfo(*facts);
    device->caps = facts->caps;
    device->haveCaps = true;
    device->numbered = facts->numbered;
    return device;
  }

  std::unique_ptr<Device> open(const std::string& path, Access access) const override {
    std::unique_ptr<Device> device = describe(path);
    if (!device) {
      errno = ENODEV;
      return nullptr;
    }
    // There is no open without access rights on Linux: a node the user may not open (no udev
    // rule, or not at the seat) fails the open here, with errno saying why.
    const bool write = access == Access::Write;
    device->fd = Fd(::open(path.c_str(), (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NONBLOCK));
    if (!device->fd) return nullptr;
    device->notForChildren = ForkCut(device->fd.get());
    // The write handle owns the board (board_lock.h): refused while another process has it, and
    // when the ownership cannot be had at all.
    if (write) {
      const BoardLock lock = ownHidrawBoard(path, device->fd.get(), device->owner);
      if (lock == BoardLock::Held) errno = EBUSY;
      if (lock != BoardLock::Taken) return nullptr;
    }
    device->canWrite = write;
    device->canRead = !write;
    return device;
  }

  // The whole report, byte 0 its report number. hidraw takes the first byte of every write as
  // the report number and drops it itself when it is 0 (an unnumbered device), as every hidraw
  // client relies on; the count it returns includes that byte.
  ssize_t send(Device& device, const std::uint8_t* report, std::uint32_t length) const override {
    return ::write(device.fd.get(), report, length);
  }

  // A read of an unnumbered device carries no report-ID byte: byte 0 is added on the way in.
  ssize_t receive(Device& device, std::uint8_t* buffer, std::uint32_t length) const override {
    if (device.numbered) return ::read(device.fd.get(), buffer, length);
    if (length == 0) return ::read(device.fd.get(), buffer, 0);
    const ssize_t n = ::read(device.fd.get(), buffer + 1, length - 1);
    if (n < 0) return n;
    buffer[0] = 0;
    return n + 1;
  }

  // Only what poll says is there: the node's queue, not a report the board sends meanwhile.
  ssize_t discard(Device& device) const override {
    pollfd fd{device.fd.get(), POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) {
      errno = EAGAIN;
      return -1;
    }
    std::uint8_t report[4096];
    return ::read(device.fd.get(), report, sizeof report);
  }

  // A hidraw node reads 0 bytes only once its device has gone.
  bool hungUp(const Device&) const override { return true; }
};

}  // namespace

const DeviceSource& hidrawSource() noexcept {
  static const HidrawSource source;
  return source;
}

}  // namespace kav::platform::posix
