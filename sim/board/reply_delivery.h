// How the board's replies reach its sessions, and the faults a host can inject into that path
// for the transport's tests: a delay per reply, dropped and duplicated replies, and malformed
// input reports ahead of a reply.
#pragma once
#include <cstdint>
#include <vector>

#include "board/report_framing.h"

namespace kav::sim {

struct FaultPlan {
  std::uint32_t replyDelayMs = 0;      // every reply waits this long before its first report
  std::uint32_t dropReplies = 0;       // the next this many replies are not sent
  std::uint32_t duplicateReplies = 0;  // the next this many replies are sent twice
  std::uint32_t garbageReplies = 0;    // the next this many replies follow malformed reports
  std::uint32_t emptyReports = 0;      // the next this many replies follow a zero-length packet
  std::uint32_t truncatedReplies = 0;  // the next this many replies have every report cut short
  // Faults of the host: the board vanishes once it has received this many reports of the next
  // request, or sent this many reports of the next reply (0: not).
  std::uint32_t vanishAfterRequestReports = 0;
  std::uint32_t vanishAfterReplyReports = 0;
};

// One packet for every session: normally a whole report, or a malformed one.
struct Delivery {
  std::uint32_t delayMs = 0;
  std::vector<std::uint8_t> packet;
};

// The packets that carry `reply` under `plan`, in order; counts of the plan are used up.
std::vector<Delivery> planDelivery(const std::vector<std::uint8_t>& reply, FaultPlan& plan);

// Reports cut to this many bytes by truncatedReplies.
inline constexpr std::size_t kTruncatedReportSize = 20;

// The malformed reports sent ahead of a reply: a short packet, and a full-size report whose
// payload length is impossible.
std::vector<std::vector<std::uint8_t>> malformedReports();

}  // namespace kav::sim
