/*
 * Builds board requests in a fixed buffer and decides whether a reply belongs to its request.
 * exchangeCommand compares first bytes only; whether the reply is long enough to decode is left to
 * runCommand.
 */
#include "transport/command_exchange.h"

#include <algorithm>

#include "transport/transfer.h"

namespace kav {

CommandRequest& CommandRequest::byte(std::uint8_t value) noexcept {
  if (length < bytes.size()) bytes[length++] = value;
  return *this;
}

CommandRequest& CommandRequest::word(std::uint16_t value) noexcept {
  byte(static_cast<std::uint8_t>(value & 0xFF));
  return byte(static_cast<std::uint8_t>(value >> 8));
}

// Clips `count` to the room left: at length 1028, two of five bytes are stored. `length` must not
// exceed the buffer, since the subtraction is unsigned.
CommandRequest& CommandRequest::append(const std::uint8_t* data, std::size_t count) noexcept {
  const std::size_t taken = std::min(count, bytes.size() - length);
  std::copy_n(data, taken, bytes.begin() + static_cast<std::ptrdiff_t>(length));
  length += static_cast<std::uint32_t>(taken);
  return *this;
}

CommandOutcome exchangeCommand(const CommandRequest& request, std::uint32_t replyCapacity,
                               std::uint32_t timeout, CommandReply& reply, std::int32_t& code) {
  const auto capacity =
      std::min<std::uint32_t>(replyCapacity, static_cast<std::uint32_t>(reply.bytes.size()));
  const auto length =
      std::min<std::uint32_t>(request.length, static_cast<std::uint32_t>(request.bytes.size()));
  std::uint32_t accepted = 0;
  reply.length = 0;
  code = HidTransfer(request.bytes.data(), length, accepted, reply.bytes.data(), capacity,
                     reply.length, timeout);
  if (code != 0) return CommandOutcome::Transport;
  // The length test matters for command code 0, which the zero-filled first byte of an empty reply
  // would otherwise seem to echo.
  if (accepted == 0 || reply.length == 0 || reply.bytes[0] != request.bytes[0])
    return CommandOutcome::Unanswered;
  return CommandOutcome::Answered;
}

}  // namespace kav
