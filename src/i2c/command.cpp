/*
 * Builds a request byte by byte, sends it through HidTransfer and marks whether the reply belongs
 * to it. Callers need to look at `transportCode` and `answered` before they use the reply bytes.
 */
#include "i2c/command.h"

#include <algorithm>

#include "transport/transfer.h"

namespace kav::i2c {

Request::Request(std::uint8_t command) noexcept { byte(command); }

Request& Request::byte(std::uint8_t value) noexcept {
  if (length_ < message_.size()) message_[length_++] = value;
  return *this;
}

Request& Request::word(std::uint16_t value) noexcept {
  byte(static_cast<std::uint8_t>(value & 0xFF));
  return byte(static_cast<std::uint8_t>(value >> 8));
}

Request& Request::bytes(const std::uint8_t* data, std::size_t count) noexcept {
  // With 1028 of the 1030 bytes filled, a block of 5 is cut to 2.
  const std::size_t taken = std::min(count, message_.size() - length_);
  std::copy_n(data, taken, message_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += taken;
  return *this;
}

std::uint16_t Reply::word(std::size_t at) const noexcept {
  return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
}

Reply exchange(const Request& request, std::size_t replyCapacity, std::uint32_t timeout) {
  Reply reply;
  std::uint32_t accepted = 0;
  std::uint32_t replyLength = 0;
  const auto capacity = static_cast<std::uint32_t>(std::min(replyCapacity, reply.bytes.size()));
  reply.transportCode = HidTransfer(request.data(), request.length(), accepted, reply.bytes.data(),
                                    capacity, replyLength, timeout);
  // The length test matters because the buffer starts zero-filled, so an empty reply would
  // otherwise seem to echo command 0. A short reply still counts as answered.
  reply.answered = reply.transportCode == 0 && accepted != 0 && replyLength != 0 &&
                   reply.bytes[0] == request.command();
  return reply;
}

}  // namespace kav::i2c
