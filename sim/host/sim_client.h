// A minimal client of a simulated board's socket, for tests that talk to the board without the
// library: it frames requests into reports and reassembles the replies it reads.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/report_framing.h"
#include "base/unique_fd.h"

namespace kav::sim {

class SimClient {
 public:
  // Connects to the board's socket; throws std::runtime_error when it cannot.
  explicit SimClient(const std::string& devicePath);

  bool sendPacket(const std::vector<std::uint8_t>& packet);
  bool sendReport(const Report& report);
  // The request as reports of 60-byte chunks, the last one flagged.
  bool sendMessage(const std::vector<std::uint8_t>& request);

  // The next packet the board sends, waiting at most `timeoutMs`; nothing on time-out or when
  // the board closed the session.
  std::optional<std::vector<std::uint8_t>> receivePacket(int timeoutMs);
  // The next whole reply (reports of the wrong size or with an impossible length are skipped).
  std::optional<std::vector<std::uint8_t>> receiveReply(int timeoutMs);
  // sendMessage, then receiveReply.
  std::optional<std::vector<std::uint8_t>> exchange(const std::vector<std::uint8_t>& request,
                                                    int timeoutMs = 5000);

  // Whether the board ended the session (waits up to `timeoutMs` for it).
  bool closedByBoard(int timeoutMs);

 private:
  UniqueFd fd_;
};

}  // namespace kav::sim
