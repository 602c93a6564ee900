/*
 * Turns a reply into the ordered packets to deliver, using up one count of each fault that
 * applies. Malformed reports go first, then an empty packet, then the reply's own reports, whole
 * or cut, once or twice.
 */
#include "board/reply_delivery.h"

namespace kav::sim {

std::vector<std::vector<std::uint8_t>> malformedReports() {
  std::vector<std::uint8_t> shortPacket{0x00, 0x01, 0x05, 0x00, 0x00, 0xEE, 0xEE};
  std::vector<std::uint8_t> badLength(kReportSize, 0xEE);
  badLength[0] = 0x00;
  badLength[1] = 0x01;
  badLength[2] = 0xC8;  // 200 payload bytes cannot fit a report
  return {shortPacket, badLength};
}

std::vector<Delivery> planDelivery(const std::vector<std::uint8_t>& reply, FaultPlan& plan) {
  std::vector<Delivery> out;
  // A dropped reply returns here, so the other fault counts are kept for later replies.
  if (plan.dropReplies > 0) {
    --plan.dropReplies;
    return out;
  }
  if (plan.garbageReplies > 0) {
    --plan.garbageReplies;
    for (auto& packet : malformedReports()) out.push_back({0, std::move(packet)});
  }
  if (plan.emptyReports > 0) {
    --plan.emptyReports;
    out.push_back({0, {}});
  }
  bool truncated = false;
  if (plan.truncatedReplies > 0) {
    --plan.truncatedReplies;
    truncated = true;
  }
  int copies = 1;
  if (plan.duplicateReplies > 0) {
    --plan.duplicateReplies;
    copies = 2;
  }
  for (int c = 0; c < copies; ++c) {
    for (const Report& report : replyReports(reply)) {
      const auto end = truncated ? report.begin() + kTruncatedReportSize : report.end();
      out.push_back({0, {report.begin(), end}});
    }
  }
  // Only the first packet carries the delay, even if it is a malformed one.
  if (!out.empty()) out.front().delayMs = plan.replyDelayMs;
  return out;
}

}  // namespace kav::sim
