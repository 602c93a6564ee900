#include "board/board.h"

#include <algorithm>
#include <array>

namespace kav::sim {

namespace {

constexpr std::uint8_t kDeviceErrorMarker = 0xFF;
// The ramp generators advance in steps of this much board time.
constexpr std::uint64_t kStepMicroseconds = 100;

std::uint32_t datum24(const Message& m, std::size_t at) {
  return static_cast<std::uint32_t>(m[at]) << 16 | static_cast<std::uint32_t>(m[at + 1]) << 8 | m[at + 2];
}

void appendDatum24(Message& m, std::uint32_t d) {
  m.push_back(static_cast<std::uint8_t>((d >> 16) & 0xFF));
  m.push_back(static_cast<std::uint8_t>((d >> 8) & 0xFF));
  m.push_back(static_cast<std::uint8_t>(d & 0xFF));
}

struct Command {
  std::uint8_t code;
  std::size_t minLength;
  Message (Board::*handler)(const Message&);
};

}  // namespace

Message deviceErrorReply(DeviceError error) { return {kDeviceErrorMarker, static_cast<std::uint8_t>(error)}; }

Board::Board() = default;

Message Board::handle(const Message& request) {
  if (request.empty()) return deviceErrorReply(DeviceError::UnknownCommand);
  if (request[0] == 0x77) {
    if (request.size() < 5) return deviceErrorReply(DeviceError::UnknownCommand);
    return writeRegister(request);
  }
  if (request[0] == 0x72) {
    if (request.size() < 2) return deviceErrorReply(DeviceError::UnknownCommand);
    return readRegister(request);
  }
  return deviceErrorReply(DeviceError::UnknownCommand);
}

Message Board::writeRegister(const Message& request) {
  const DatagramAnswer answer = chip_.datagram(request[1], datum24(request, 2));
  return {request[0], request[1], answer.status};
}

Message Board::readRegister(const Message& request) {
  const DatagramAnswer answer = chip_.datagram(static_cast<std::uint8_t>(request[1] | 0x01), 0);
  Message reply{request[0], request[1], answer.status};
  appendDatum24(reply, answer.datum);
  return reply;
}

void Board::advance(std::uint64_t microseconds) {
  const std::uint64_t end = now_ + microseconds;
  while (now_ < end) {
    const std::uint64_t step = std::min(kStepMicroseconds, end - now_);
    pendingClockFraction_ += step * chip_.clockHz();
    const auto clocks = static_cast<std::uint32_t>(pendingClockFraction_ / 1000000);
    pendingClockFraction_ %= 1000000;
    now_ += step;
    if (idle()) {
      now_ = end;  // nothing moves: skip the rest at once
      break;
    }
    chip_.run(clocks);
  }
}

bool Board::idle() const noexcept { return chip_.atRest(); }

}  // namespace kav::sim
