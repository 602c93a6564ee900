// Replies whose first byte is 0xFF are the board's refusals; the second byte says why.
#pragma once
#include <cstdint>

namespace kav::transport {

inline constexpr std::uint8_t kDeviceErrorMarker = 0xFF;

// The result code of a refusal of `length` bytes (length >= 1, reply[0] == 0xFF).
std::int32_t deviceErrorCode(const std::uint8_t* reply, std::uint32_t length) noexcept;

}  // namespace kav::transport
