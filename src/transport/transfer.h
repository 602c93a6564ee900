// One request/reply exchange with the open board: the only thing the command layers
// (src/motion, src/i2c) know of the transport.
#pragma once
#include <cstdint>

namespace kav {

// The exchange behind every board command. Implemented by the connection's HidTransfer;
// tests of the command layers install a scripted one with useTransfer.
class Transfer {
 public:
  virtual ~Transfer() = default;
  // Sends `request` and stores at most `replyCapacity` reply bytes in `reply`.
  // `accepted` and `replyLength` are written unless the call is refused before anything is sent.
  virtual std::int32_t exchange(const std::uint8_t* request, std::uint32_t requestLength,
                                std::uint32_t& accepted, std::uint8_t* reply,
                                std::uint32_t replyCapacity, std::uint32_t& replyLength,
                                std::uint32_t timeout) = 0;
};

// Installs `transfer` for the command layers; nullptr restores the connection's own.
void useTransfer(Transfer* transfer) noexcept;

// The exchange through the installed transfer.
std::int32_t HidTransfer(const std::uint8_t* request, std::uint32_t requestLength,
                         std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                         std::uint32_t& replyLength, std::uint32_t timeout);

}  // namespace kav
