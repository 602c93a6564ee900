/*
 * Checks each report before changing any state, stores its payload at the offset it names, and
 * gives the finished reply away by swapping buffers.
 */
#include "transport/reassembly.h"

#include <algorithm>
#include <cstring>

#include "transport/framing.h"

namespace kav::transport {

ChunkOutcome ReplyAssembler::take(const std::uint8_t* report, std::uint32_t bytesRead,
                                  std::uint32_t inputReportLength) {
  if (bytesRead != inputReportLength || bytesRead < kReportHeaderLength)
    return ChunkOutcome::Dropped;
  const std::uint32_t length = report[kPayloadLengthByte];
  const std::uint32_t offset = static_cast<std::uint32_t>(report[kOffsetLowByte]) |
                               (static_cast<std::uint32_t>(report[kOffsetHighByte]) << 8);
  // The header check above keeps this subtraction from wrapping.
  if (length > bytesRead - kReportHeaderLength) return ChunkOutcome::Dropped;
  const std::uint32_t total = total_ + length;
  // Chunks may overlap or leave gaps, so the total and the furthest end can differ; the buffer
  // covers the larger.
  const std::uint32_t extent = std::max(total, offset + length);
  if (extent > kMaxMessageLength) return ChunkOutcome::Dropped;

  total_ = total;
  if (data_.size() < extent) data_.resize(extent, 0);
  if (length > 0) std::memcpy(data_.data() + offset, report + kReportHeaderLength, length);
  return report[kLastChunkByte] != 0 ? ChunkOutcome::Complete : ChunkOutcome::Partial;
}

void ReplyAssembler::reset() noexcept {
  data_.clear();
  total_ = 0;
}

void ReplyAssembler::handOver(std::vector<std::uint8_t>& other) noexcept {
  // Only ever shrinks, since take keeps the buffer at least total_ bytes long, so nothing is
  // allocated here.
  data_.resize(total_);
  data_.swap(other);
  // Empties the buffer just received but keeps its capacity for the next reply.
  reset();
}

}  // namespace kav::transport
