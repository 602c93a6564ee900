/*
 * Splits a message into fixed-size reports, each computed from its index alone, so a caller can
 * build them singly or all at once.
 */
#include "transport/framing.h"

#include <cstring>

namespace kav::transport {

void buildReport(const std::uint8_t* message, std::uint32_t length, std::uint32_t index,
                 Report& report) noexcept {
  // Clears what a reused report held before, including the bytes after a short last chunk.
  report.fill(0);
  const std::uint32_t offset = index * kChunkCapacity;
  // The index must be below reportCount(length), or this subtraction wraps. Length 130, index 2:
  // offset 120, 10 taken, 0 left, flag 1.
  const Chunk chunk = TakeChunk(length - offset);
  report[kLastChunkByte] = chunk.left == 0 ? 1 : 0;
  report[kPayloadLengthByte] = static_cast<std::uint8_t>(chunk.taken);
  report[kOffsetLowByte] = static_cast<std::uint8_t>(offset & 0xFFu);
  report[kOffsetHighByte] = static_cast<std::uint8_t>((offset >> 8) & 0xFFu);
  if (chunk.taken > 0)
    std::memcpy(report.data() + kReportHeaderLength, message + offset, chunk.taken);
}

std::vector<Report> frameMessage(const std::uint8_t* message, std::uint32_t length) {
  std::vector<Report> reports(reportCount(length));
  for (std::uint32_t k = 0; k < reports.size(); ++k) buildReport(message, length, k, reports[k]);
  return reports;
}

}  // namespace kav::transport
