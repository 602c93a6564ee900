/*
 * Talks to a board's socket as a client: requests go out as reports, and the reports that come
 * back are joined into one reply. The socket type keeps packet boundaries, so one recv takes one
 * report. Replies are not matched to requests, so an earlier reply must be read before the next
 * exchange.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host/sim_client.h"

namespace kav::sim {

SimClient::SimClient(const std::string& devicePath)
    : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminator, hence >= and the + 1 in the copy.
  if (!fd_ || devicePath.size() >= sizeof address.sun_path)
    throw std::runtime_error("bad socket " + devicePath);
  std::memcpy(address.sun_path, devicePath.c_str(), devicePath.size() + 1);
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to " + devicePath + ": " + std::strerror(errno));
  }
}

bool SimClient::sendPacket(const std::vector<std::uint8_t>& packet) {
  // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE.
  return ::send(fd_.get(), packet.data(), packet.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(packet.size());
}

bool SimClient::sendReport(const Report& report) {
  return sendPacket({report.begin(), report.end()});
}

bool SimClient::sendMessage(const std::vector<std::uint8_t>& request) {
  // Requests travel in the same layout as replies.
  for (const Report& report : replyReports(request)) {
    if (!sendReport(report)) return false;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> SimClient::receivePacket(int timeoutMs) {
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
  // The spare bytes let an oversized packet show its excess length; a buffer of kReportSize would
  // cut it to a seemingly valid report.
  std::vector<std::uint8_t> packet(kReportSize + 64);
  const ssize_t n = ::recv(fd_.get(), packet.data(), packet.size(), 0);
  if (n <= 0) return std::nullopt;
  packet.resize(static_cast<std::size_t>(n));
  return packet;
}

std::optional<std::vector<std::uint8_t>> SimClient::receiveReply(int timeoutMs) {
  std::vector<std::uint8_t> reply;
  std::size_t total = 0;
  for (;;) {
    // The timeout starts anew for each packet, skipped ones included.
    auto packet = receivePacket(timeoutMs);
    if (!packet) return std::nullopt;
    if (packet->size() != kReportSize || (*packet)[2] > kChunkPayload) continue;
    const std::size_t length = (*packet)[2];
    // Low byte first: 0x3B, 0x01 is offset 315.
    const std::size_t offset = (*packet)[3] | static_cast<std::size_t>((*packet)[4]) << 8;
    total += length;
    // Grows to the end of the furthest chunk; a gap before it holds zeros until filled.
    reply.resize(std::max({reply.size(), total, offset + length}));
    std::copy_n(packet->begin() + kReportHeaderSize, length,
                reply.begin() + static_cast<std::ptrdiff_t>(offset));
    if ((*packet)[1] != 0) return reply;
  }
}

std::optional<std::vector<std::uint8_t>> SimClient::exchange(
    const std::vector<std::uint8_t>& request, int timeoutMs) {
  if (!sendMessage(request)) return std::nullopt;
  return receiveReply(timeoutMs);
}

bool SimClient::closedByBoard(int timeoutMs) {
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  std::uint8_t byte[kReportSize];
  // Peeking leaves a waiting report for receivePacket; only a result of 0 means closed.
  return ::recv(fd_.get(), byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace kav::sim
