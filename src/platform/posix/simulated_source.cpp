// Simulated boards as a device source: the board sockets of the run-time directory, whose facts
// are in the board's announcement file and whose reports travel on a SOCK_SEQPACKET session.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/device_source.h"

namespace kav::platform::posix {
namespace {

constexpr std::uint16_t kOutputReportLength = 65;

std::unique_ptr<Device> simulatedDevice(const DeviceSource& source, const std::string& path) {
  auto device = std::make_unique<Device>();
  device->source = &source;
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
    return simulatedDevice(*this, path);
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
    auto device = simulatedDevice(*this, path);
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

  // One packet a report on the session's SOCK_SEQPACKET socket; a board that has gone fails the
  // send with EPIPE (no SIGPIPE) and leaves the receive a hang-up.
  ssize_t send(Device& device, const std::uint8_t* report, std::uint32_t length) const override {
    return ::send(device.fd.get(), report, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  ssize_t receive(Device& device, std::uint8_t* buffer, std::uint32_t length) const override {
    return ::recv(device.fd.get(), buffer, length, MSG_DONTWAIT | MSG_TRUNC);
  }

  // MSG_TRUNC drops the whole packet whatever the buffer holds.
  ssize_t discard(Device& device) const override {
    std::uint8_t scrap[1];
    return ::recv(device.fd.get(), scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC);
  }

  // 0 bytes is also an empty packet, which ends nothing; only a hang-up does.
  bool hungUp(const Device& device) const override {
    pollfd fd{device.fd.get(), POLLRDHUP, 0};
    return ::poll(&fd, 1, 0) != 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
};

}  // namespace

const DeviceSource& simulatedSource() noexcept {
  static const SimulatedSource source;
  return source;
}

}  // namespace kav::platform::posix
