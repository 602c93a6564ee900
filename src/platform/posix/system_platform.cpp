// The Linux platform: boards are hidraw nodes and simulated boards of the run-time directory;
// events and threads are process-local; the registry lives in POSIX shared memory.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/events.h"
#include "platform/posix/posix_objects.h"
#include "platform/posix/report_io.h"
#include "platform/posix/shared_block.h"
#include "platform/posix/threads.h"

namespace kav::platform {
namespace posix {
namespace {

std::uint16_t hexValue(const SimInfo& info, const char* key) {
  const std::string* value = info.find(key);
  return value ? static_cast<std::uint16_t>(std::strtoul(value->c_str(), nullptr, 0)) : 0;
}

FileHandle adopt(std::unique_ptr<Device> device) { return handleOf<FileHandle>(device.release()); }

std::unique_ptr<Device> openSimulated(const std::string& path, bool forQuery, Access access) {
  // The write handle is the one that owns the board; an owner in another process refuses it.
  std::shared_ptr<BoardOwnership> owner;
  if (!forQuery && access == Access::Write && ownSimulatedBoard(path, owner) == BoardLock::Held) return nullptr;
  Fd fd = connectSimulatedBoard(path);
  if (!fd) return nullptr;  // a stale announcement of a simulator that has gone
  auto device = std::make_unique<Device>();
  device->kind = DeviceKind::Simulated;
  device->path = path;
  device->info = readSimInfo(path);
  if (forQuery) return device;  // connected and closed at once: it answers
  device->fd = std::move(fd);
  device->owner = std::move(owner);
  device->canWrite = access == Access::Write;
  device->canRead = access == Access::Read;
  // The board sends its input reports to every session, like a HID device to every handle. A
  // write session never reads them: refusing them at the socket spares the board the copies
  // and this side the draining.
  if (device->canWrite) ::shutdown(device->fd.get(), SHUT_RD);
  return device;
}

// An open of a hidraw node with `flags`, and if that fails one that allows queries only.
std::unique_ptr<Device> openHidraw(const std::string& path, int flags, bool canRead, bool canWrite) {
  auto device = std::make_unique<Device>();
  device->path = path;
  device->fd = Fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK));
  // The write handle owns the board (board_lock.h); an owner in another process refuses it.
  if (device->fd && canWrite && ownHidrawBoard(path, device->fd.get(), device->owner) == BoardLock::Held)
    return nullptr;
  if (device->fd) {
    device->canRead = canRead;
    device->canWrite = canWrite;
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
  }
  HidCaps caps;
  hidrawCaps(*device, caps, device->numbered);
  return device;
}

class PosixPlatform final : public Platform {
 public:
  std::vector<std::string> hidDevicePaths() override {
    std::vector<std::string> paths = hidrawPaths();
    for (std::string& path : simulatedBoardPaths()) paths.push_back(std::move(path));
    return paths;
  }

  FileHandle openForQuery(const std::string& path) override {
    if (isSimulatedBoardPath(path)) return adopt(openSimulated(path, true, Access::Read));
    auto device = openHidraw(path, O_RDWR, false, false);
    if (device) device->fd = Fd();  // queries go to sysfs
    return adopt(std::move(device));
  }

  FileHandle openOverlapped(const std::string& path, Access access) override {
    if (isSimulatedBoardPath(path)) return adopt(openSimulated(path, false, access));
    const bool write = access == Access::Write;
    return adopt(openHidraw(path, write ? O_WRONLY : O_RDONLY, !write, write));
  }

  void closeFile(FileHandle file) override { delete asDevice(file); }

  bool hidAttributes(FileHandle file, HidAttributes& attributes) override {
    const Device& d = *asDevice(file);
    if (d.kind == DeviceKind::Hidraw) return hidrawAttributes(d, attributes);
    if (!d.info.find("vendor_id") || !d.info.find("product_id")) return false;
    attributes.vendorId = hexValue(d.info, "vendor_id");
    attributes.productId = hexValue(d.info, "product_id");
    attributes.versionNumber = hexValue(d.info, "release");
    return true;
  }

  bool hidString(FileHandle file, HidStringKind kind, HidString& text) override {
    const Device& d = *asDevice(file);
    if (d.kind == DeviceKind::Hidraw) return hidrawString(d, kind, text);
    const char* key = kind == HidStringKind::Manufacturer ? "manufacturer"
                      : kind == HidStringKind::Product    ? "product"
                                                          : "serial";
    const std::string* value = d.info.find(key);
    if (!value) return false;
    widenUtf8(*value, text.data(), text.size());
    return true;
  }

  bool hidIndexedString(FileHandle file, std::uint32_t index, HidString& text) override {
    if (index != 0) return false;
    const Device& d = *asDevice(file);
    if (d.kind == DeviceKind::Hidraw) {
      // The kernel reads descriptor 0 itself and keeps only its first language: US English on
      // practically every device.
      text[0] = 0x0409;
      return true;
    }
    const std::string* ids = d.info.find("language_ids");
    if (!ids || ids->empty()) return false;
    std::size_t n = 0;
    for (const char* p = ids->c_str(); *p && n < text.size();) {
      char* end = nullptr;
      const unsigned long unit = std::strtoul(p, &end, 0);
      if (end == p) return false;
      text[n++] = static_cast<char16_t>(unit);
      p = *end == ',' ? end + 1 : end;
    }
    return true;
  }

  bool hidCaps(FileHandle file, HidCaps& caps) override {
    const Device& d = *asDevice(file);
    if (d.kind == DeviceKind::Hidraw) {
      bool numbered = true;
      return hidrawCaps(d, caps, numbered);
    }
    caps.inputReportByteLength = hexValue(d.info, "input_report_length");
    caps.outputReportByteLength = 65;
    return true;
  }

  std::string narrowText(const char16_t* text, std::size_t length) override { return narrowUtf16(text, length); }

  MappingHandle createSharedBlock(const std::string& name, std::uint32_t size, bool& alreadyExisted) override {
    return posix::createSharedBlock(name, size, alreadyExisted);
  }
  std::uint8_t* mapSharedBlock(MappingHandle mapping) override { return posix::mapSharedBlock(mapping); }
  void unmapSharedBlock(std::uint8_t* view) override { posix::unmapSharedBlock(view); }
  void closeSharedBlock(MappingHandle mapping) override { posix::closeSharedBlock(mapping); }
  MutexHandle createMutex(const std::string& name) override { return posix::createMutex(name); }
  WaitOutcome waitMutex(MutexHandle mutex, std::uint32_t milliseconds) override {
    return posix::waitMutex(mutex, milliseconds);
  }
  bool releaseMutex(MutexHandle mutex) override { return posix::releaseMutex(mutex); }
  void closeMutex(MutexHandle mutex) override { posix::closeMutex(mutex); }

  EventHandle createEvent(const std::string& name, bool manualReset, bool initiallySignalled) override {
    return posix::createEvent(name, manualReset, initiallySignalled);
  }
  bool setEvent(EventHandle event) override { return posix::setEvent(event); }
  bool resetEvent(EventHandle event) override { return posix::resetEvent(event); }
  WaitOutcome waitEvent(EventHandle event, std::uint32_t milliseconds) override {
    return posix::waitEvent(event, milliseconds);
  }
  void closeEvent(EventHandle event) override { posix::closeEvent(event); }
  bool eventExists(const std::string& name) override { return posix::eventExists(name); }

  ThreadHandle createThreadSuspended(ThreadStart start, void* argument, ThreadId& id) override {
    return posix::createThreadSuspended(start, argument, id);
  }
  bool resumeThread(ThreadHandle thread) override { return posix::resumeThread(thread); }
  bool threadExitCode(ThreadHandle thread, std::uint32_t& exitCode) override {
    return posix::threadExitCode(thread, exitCode);
  }
  WaitOutcome waitThread(ThreadHandle thread, std::uint32_t milliseconds) override {
    return posix::waitThread(thread, milliseconds);
  }
  void closeThread(ThreadHandle thread) override { posix::closeThread(thread); }
  ThreadId currentThreadId() override { return posix::currentThreadId(); }
  bool wakeThread(ThreadHandle thread) override { return posix::wakeThread(thread); }

  WriteOutcome writeReport(FileHandle file, EventHandle, const std::uint8_t* report, std::uint32_t length,
                           std::uint32_t timeoutMs) override {
    return posix::writeReport(*asDevice(file), report, length, timeoutMs);
  }
  bool setInputBufferCount(FileHandle, std::uint32_t) override { return true; }
  bool flushInput(FileHandle file) override { return posix::flushInput(*asDevice(file)); }
  std::unique_ptr<ReportReader> reportReader(FileHandle file, EventHandle) override {
    return makeReportReader(*asDevice(file));
  }
};

}  // namespace
}  // namespace posix

Platform& systemPlatform() noexcept {
  static posix::PosixPlatform* system = new posix::PosixPlatform;  // used until the very end of the process
  return *system;
}

}  // namespace kav::platform
