// The board's side of the report framing: requests arrive as 65-byte output reports (report ID,
// last-chunk flag, payload length, 16-bit little-endian offset, up to 60 payload bytes) and are
// reassembled per session; a reply leaves as input reports of the same layout.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kav::sim {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kReportHeaderSize = 5;
inline constexpr std::size_t kChunkPayload = 60;
// The firmware's request buffer: room for the longest command (an I2C write of 1024 bytes is
// 1028 bytes) with margin. A request that does not fit is refused as a whole.
inline constexpr std::size_t kRequestBufferSize = 2048;

using Report = std::array<std::uint8_t, kReportSize>;

// What one output report did to the request being assembled.
enum class ReportOutcome {
  Malformed,  // wrong size or impossible payload length: dropped, the request in progress stays
  Taken,      // stored; the request is not complete yet
  Complete,   // the request is whole: take it with takeRequest()
  Overflow,   // the request would not fit the buffer; complete and refused (takeRequest is empty)
};

// Reassembles one session's request. A request is complete once its last chunk has arrived and
// every byte before the end of that chunk has been received, in whatever order the chunks came.
// A chunk at offset 0 while offset 0 is already held starts a new request: the old one had a
// gap that never filled and is dropped unanswered, as a firmware cannot act on missing bytes.
class RequestAssembler {
 public:
  ReportOutcome take(const std::uint8_t* report, std::size_t size);

  // The complete request (empty after an overflow); the assembler starts the next one.
  std::vector<std::uint8_t> takeRequest();

  // Requests dropped because a new one began before they were whole.
  std::uint32_t abandonedRequests() const noexcept { return abandoned_; }

 private:
  void restart() noexcept;

  std::vector<std::uint8_t> data_;
  std::vector<bool> received_;
  std::size_t end_ = 0;  // end of the last chunk, once it has arrived
  bool lastSeen_ = false;
  bool overflowed_ = false;
  bool holding_ = false;  // some chunk of the current request has arrived
  std::uint32_t abandoned_ = 0;
};

// The input reports that carry `reply`: 60-byte chunks in order, the last one flagged; an empty
// reply is one report of length 0 with the flag.
std::vector<Report> replyReports(const std::vector<std::uint8_t>& reply);

}  // namespace kav::sim
