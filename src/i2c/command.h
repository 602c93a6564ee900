// One board command of the I2C bridge: its request message, the exchange through HidTransfer with
// a zero-filled reply buffer of the command's capacity, and the check that the reply answers it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kav::i2c {

// Transfer counts run from 1 to 1024 bytes.
inline constexpr std::uint16_t kMaxTransferCount = 1024;
inline constexpr bool validTransferCount(std::uint16_t count) noexcept {
  return count >= 1 && count <= kMaxTransferCount;
}

// The longest message either way: 1024 data bytes behind a 6-byte head (the write-then-read
// request, the read reply).
inline constexpr std::size_t kMaxMessageLength = kMaxTransferCount + 6;

// A request message, built front to back. Bytes that would not fit are dropped, so no caller can
// write past it.
class Request {
 public:
  explicit Request(std::uint8_t command) noexcept;
  Request& byte(std::uint8_t value) noexcept;
  Request& word(std::uint16_t value) noexcept;  // least significant byte first
  Request& bytes(const std::uint8_t* data, std::size_t count) noexcept;

  std::uint8_t command() const noexcept { return message_[0]; }
  const std::uint8_t* data() const noexcept { return message_.data(); }
  std::uint32_t length() const noexcept { return static_cast<std::uint32_t>(length_); }

 private:
  std::array<std::uint8_t, kMaxMessageLength> message_{};
  std::size_t length_ = 0;
};

// What came back for a request.
struct Reply {
  // Non-zero: HidTransfer's own code (transport failure or device error reply); the command
  // routine returns it and writes no out parameter.
  std::int32_t transportCode = 0;
  // The board accepted the request and its reply echoes the command code.
  bool answered = false;
  // The reply bytes; every byte the board did not send, up to the end, reads as 0.
  std::array<std::uint8_t, kMaxMessageLength> bytes{};

  std::uint8_t byte(std::size_t at) const noexcept { return at < bytes.size() ? bytes[at] : 0; }
  std::uint16_t word(std::size_t at) const noexcept;  // least significant byte first
};

// Sends `request` and receives at most `replyCapacity` reply bytes (capped at kMaxMessageLength).
Reply exchange(const Request& request, std::size_t replyCapacity, std::uint32_t timeout);

}  // namespace kav::i2c
