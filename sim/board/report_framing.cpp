/*
 * Rebuilds requests from output reports and splits replies into input reports. take copies each
 * chunk to its offset, marks its bytes in received_, and reports Complete once the last chunk is
 * known and no byte before its end is missing; takeRequest then hands the request over and clears
 * the state for the next one.
 */
#include "board/report_framing.h"

#include <algorithm>

namespace kav::sim {

namespace {
constexpr std::size_t kLastChunkByte = 1;
constexpr std::size_t kLengthByte = 2;
constexpr std::size_t kOffsetLowByte = 3;
constexpr std::size_t kOffsetHighByte = 4;

bool coversPrefix(const std::vector<bool>& received, std::size_t end) {
  return std::all_of(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(end),
                     [](bool b) { return b; });
}
}  // namespace

void RequestAssembler::restart() noexcept {
  std::fill(received_.begin(), received_.end(), false);
  end_ = 0;
  lastSeen_ = false;
  overflowed_ = false;
  holding_ = false;
}

ReportOutcome RequestAssembler::take(const std::uint8_t* report, std::size_t size) {
  // Both checks come before any state changes, so a bad report leaves the request in progress
  // untouched.
  if (report == nullptr || size != kReportSize) return ReportOutcome::Malformed;
  const std::size_t length = report[kLengthByte];
  if (length > kChunkPayload) return ReportOutcome::Malformed;
  const std::size_t offset = static_cast<std::size_t>(report[kOffsetLowByte]) |
                             static_cast<std::size_t>(report[kOffsetHighByte]) << 8;
  const bool last = report[kLastChunkByte] != 0;

  if (data_.empty()) {
    data_.assign(kRequestBufferSize, 0);
    received_.assign(kRequestBufferSize, false);
  }
  // A chunk at offset 0 while a request is held begins a new one: the held one had a gap.
  if (offset == 0 && holding_ && (length == 0 || received_[0])) {
    // A first chunk that merely arrives late does not get here: received_[0] is still false, so it
    // fills the gap in the held request.
    ++abandoned_;
    restart();
  }
  holding_ = true;

  if (offset + length > kRequestBufferSize) {
    // Only remembered for now; the request is refused when its last chunk is known.
    overflowed_ = true;
  } else {
    std::copy(report + kReportHeaderSize, report + kReportHeaderSize + length,
              data_.begin() + static_cast<std::ptrdiff_t>(offset));
    std::fill(received_.begin() + static_cast<std::ptrdiff_t>(offset),
              received_.begin() + static_cast<std::ptrdiff_t>(offset + length), true);
  }
  if (last) {
    lastSeen_ = true;
    end_ = offset + length;
  }
  if (!lastSeen_) return ReportOutcome::Taken;
  // Tested before coversPrefix, because after an overflow end_ may lie beyond received_.
  if (overflowed_) return ReportOutcome::Overflow;
  if (!coversPrefix(received_, end_)) return ReportOutcome::Taken;
  return ReportOutcome::Complete;
}

std::vector<std::uint8_t> RequestAssembler::takeRequest() {
  std::vector<std::uint8_t> request;
  if (lastSeen_ && !overflowed_ && coversPrefix(received_, end_)) {
    request.assign(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(end_));
  }
  // data_ keeps its old bytes, but they cannot leak into a later request, since only a fully
  // received prefix is copied out.
  restart();
  return request;
}

std::vector<Report> replyReports(const std::vector<std::uint8_t>& reply) {
  std::vector<Report> reports;
  std::size_t offset = 0;
  // The body runs at least once, so an empty reply still yields one flagged report. A reply of 130
  // bytes gives chunks of 60, 60 and 10 at offsets 0, 60 and 120.
  do {
    const std::size_t length = std::min(kChunkPayload, reply.size() - offset);
    Report report{};
    report[kLastChunkByte] = offset + length == reply.size() ? 1 : 0;
    report[kLengthByte] = static_cast<std::uint8_t>(length);
    report[kOffsetLowByte] = static_cast<std::uint8_t>(offset & 0xFF);
    report[kOffsetHighByte] = static_cast<std::uint8_t>((offset >> 8) & 0xFF);
    std::copy(reply.begin() + static_cast<std::ptrdiff_t>(offset),
              reply.begin() + static_cast<std::ptrdiff_t>(offset + length),
              report.begin() + kReportHeaderSize);
    reports.push_back(report);
    offset += length;
  } while (offset < reply.size());
  return reports;
}

}  // namespace kav::sim
