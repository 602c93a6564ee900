// Simulated boards as a device source: the board sockets of the run-time directory, whose facts
// are in the board's announcement file and whose reports travel on a SOCK_SEQPACKET session.
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/device_source.h"

namespace kav::platform::posix {
namespace {

constexpr std::uint16_t kOutputReportLength = 65;

std::unique_ptr<Device> simulatedDevice(const std::string& path) {
  auto device = std::make_unique<Device>();
  device->kind = DeviceKind::Simulated;
  device->path = path;
  device->info = readSimInfo(path);
  const std::string* input = device->info.find("input_report_length");
  device->caps.inputReportByteLength =
      input ? static_cast<std::uint16_t>(std::strtoul(input->c_str(), nullptr, 0)) : 0;
  device->caps.outputReportByteLength = kOutputReportLength;
  device->haveCaps = true;
  return device;
}

class SimulatedSource final : public DeviceSource {
 public:
  std::vector<std::string> paths() const override { return simulatedBoardPaths(); }

  bool claims(const std::string& path) const override { return isSimulatedBoardPath(path); }

  std::unique_ptr<Device> describe(const std::string& path) const override {
    // Connected and closed at once: a stale announcement of a simulator that has gone is no board.
    if (!connectSimulatedBoard(path)) return nullptr;
    return simulatedDevice(path);
  }

  std::unique_ptr<Device> open(const std::string& path, Access access) const override {
    // The write handle owns the board (board_lock.h): refused while another process has it, and
    // when the ownership cannot be had at all.
    std::shared_ptr<BoardOwnership> owner;
    if (access == Access::Write) {
      const BoardLock lock = ownSimulatedBoard(path, owner);
      if (lock == BoardLock::Held) errno = EBUSY;
      if (lock != BoardLock::Taken) return nullptr;
    }
    Fd fd = connectSimulatedBoard(path);
    if (!fd) return nullptr;
    auto device = simulatedDevice(path);
    device->fd = std::move(fd);
    device->notForChildren = ForkCut(device->fd.get());
    device->owner = std::move(owner);
    device->canWrite = access == Access::Write;
    device->canRead = access == Access::Read;
    // The board sends its input reports to every session, like a HID device to every handle. A
    // write session never reads them: refusing them at the socket spares the board the copies
    // and this side the draining.
    if (device->canWrite) ::shutdown(device->fd.get(), SHUT_RD);
    return device;
  }
};

}  // namespace

const DeviceSource& simulatedSource() noexcept {
  static const SimulatedSource source;
  return source;
}

}  // namespace kav::platform::posix
