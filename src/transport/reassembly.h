// Reassembly of a reply from input reports: each chunk goes to its offset, the running total
// counts payload bytes, and the last-chunk flag completes the reply. Reports of the wrong size
// or with an impossible payload length are dropped, and so is a chunk that would grow the reply
// beyond the longest frameable message.
#pragma once
#include <cstdint>
#include <vector>

namespace kav::transport {

enum class ChunkOutcome {
  Dropped,   // the report was not taken; the reply in progress is unchanged
  Partial,   // taken; the reply is not complete yet
  Complete,  // taken, and it carried the last-chunk flag: data() holds the whole reply
};

class ReplyAssembler {
 public:
  // Takes one input report of `bytesRead` bytes, read with the board's input report length
  // `inputReportLength`.
  ChunkOutcome take(const std::uint8_t* report, std::uint32_t bytesRead,
                    std::uint32_t inputReportLength);

  // Forgets the reply in progress (keeps the storage).
  void reset() noexcept;

  // The reply: its length is the sum of the payload lengths taken; bytes no chunk wrote read 0.
  const std::vector<std::uint8_t>& data() const noexcept { return data_; }
  std::uint32_t length() const noexcept { return total_; }

  // Swaps the storage with `other` (for handing a finished reply over without copying) and
  // starts a new reply.
  void handOver(std::vector<std::uint8_t>& other) noexcept;

 private:
  std::vector<std::uint8_t> data_;
  std::uint32_t total_ = 0;
};

}  // namespace kav::transport
