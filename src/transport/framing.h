// The 65-byte report layout shared by both directions, and the splitting of a message into
// reports: report ID 0, last-chunk flag, payload length, 16-bit little-endian offset, then up to
// 60 payload bytes.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace kav::transport {

inline constexpr std::uint32_t kReportLength = 65;
inline constexpr std::uint32_t kReportHeaderLength = 5;
inline constexpr std::uint32_t kChunkCapacity = 60;
// Offsets are 16 bits wide: the last chunk may start at the largest multiple of 60 up to 65535.
inline constexpr std::uint32_t kMaxChunkOffset = (0xFFFFu / kChunkCapacity) * kChunkCapacity;
inline constexpr std::uint32_t kMaxMessageLength = kMaxChunkOffset + kChunkCapacity;  // 65580

// Byte positions within a report.
inline constexpr std::size_t kLastChunkByte = 1;
inline constexpr std::size_t kPayloadLengthByte = 2;
inline constexpr std::size_t kOffsetLowByte = 3;
inline constexpr std::size_t kOffsetHighByte = 4;

using Report = std::array<std::uint8_t, kReportLength>;

// One step of splitting: the bytes the next report carries and what is left after it.
struct Chunk {
  std::uint32_t taken;
  std::uint32_t left;
};
constexpr Chunk TakeChunk(std::uint32_t remaining) noexcept {
  return remaining <= kChunkCapacity ? Chunk{remaining, 0}
                                     : Chunk{kChunkCapacity, remaining - kChunkCapacity};
}

// Whether a message of this length fits the 16-bit offsets.
constexpr bool isFrameable(std::uint32_t length) noexcept { return length <= kMaxMessageLength; }

// Number of reports a message of `length` bytes travels in: at least one, even when empty.
constexpr std::uint32_t reportCount(std::uint32_t length) noexcept {
  return length == 0 ? 1 : (length + kChunkCapacity - 1) / kChunkCapacity;
}

// Report `index` (from 0) of a frameable message; every byte of `report` is written.
void buildReport(const std::uint8_t* message, std::uint32_t length, std::uint32_t index,
                 Report& report) noexcept;

// All reports of a frameable message, in order.
std::vector<Report> frameMessage(const std::uint8_t* message, std::uint32_t length);

}  // namespace kav::transport
