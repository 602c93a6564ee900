// The board's side of the framing: requests reassembled from reports in any order, replies split.
#include "board/report_framing.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kav::sim {
namespace {

// Builds reports by hand for RequestAssembler and checks how replyReports cuts a reply, both
// against the same layout: byte 1 flags the last chunk, byte 2 is the payload length, bytes 3 and
// 4 are the offset with the low byte first, and the payload follows. The assembler tests pass
// chunks to take, check the outcome it returns, and fetch the finished bytes with takeRequest. The
// expected bytes are put together from runs of equal fill values, so a misplaced chunk shows up as
// a wrong run.
Report chunk(std::uint8_t last, std::uint8_t length, std::uint16_t offset, std::uint8_t fill) {
  Report r{};
  r[1] = last;
  r[2] = length;
  r[3] = static_cast<std::uint8_t>(offset & 0xFF);
  r[4] = static_cast<std::uint8_t>(offset >> 8);
  // A length above kChunkPayload still goes into the header as given, but the fill stops at the
  // payload's end.
  for (std::size_t i = 0; i < length && i < kChunkPayload; ++i) r[kReportHeaderSize + i] = fill;
  return r;
}

std::vector<std::uint8_t> expected(
    std::initializer_list<std::pair<std::size_t, std::uint8_t>> runs) {
  std::vector<std::uint8_t> out;
  for (auto [count, fill] : runs) out.insert(out.end(), count, fill);
  return out;
}

TEST(BoardFraming, ChunksInAnyOrderCompleteOnceEveryByteArrived) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::uint8_t> request;
  };
  const std::vector<Case> cases = {
      {"single", {chunk(1, 5, 0, 0x77)}, expected({{5, 0x77}})},
      {"in order",
       {chunk(0, 60, 0, 1), chunk(0, 60, 60, 2), chunk(1, 10, 120, 3)},
       expected({{60, 1}, {60, 2}, {10, 3}})},
      {"last first",
       {chunk(1, 10, 120, 3), chunk(0, 60, 60, 2), chunk(0, 60, 0, 1)},
       expected({{60, 1}, {60, 2}, {10, 3}})},
      {"middle last",
       {chunk(0, 60, 0, 1), chunk(1, 10, 120, 3), chunk(0, 60, 60, 2)},
       expected({{60, 1}, {60, 2}, {10, 3}})},
      {"empty", {chunk(1, 0, 0, 0)}, {}},
  };
  for (const Case& c : cases) {
    RequestAssembler assembler;
    ReportOutcome outcome = ReportOutcome::Taken;
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      outcome = assembler.take(c.reports[i].data(), c.reports[i].size());
      // Only the final report may complete a request. In "last first" the flagged chunk already
      // gives the total, 120 + 10 = 130 bytes, yet it must answer Taken while 120 of them are
      // missing.
      if (i + 1 < c.reports.size()) {
        EXPECT_EQ(outcome, ReportOutcome::Taken) << c.name << " report " << i;
      }
    }
    ASSERT_EQ(outcome, ReportOutcome::Complete) << c.name;
    EXPECT_EQ(assembler.takeRequest(), c.request) << c.name;
  }
}

TEST(BoardFraming, GapIsNeverActedOnAndTheNextRequestStillWorks) {
  RequestAssembler assembler;
  const Report first = chunk(0, 60, 0, 1);
  const Report lastOfGappy = chunk(1, 10, 120, 3);  // bytes 60..119 never come
  EXPECT_EQ(assembler.take(first.data(), first.size()), ReportOutcome::Taken);
  EXPECT_EQ(assembler.take(lastOfGappy.data(), lastOfGappy.size()), ReportOutcome::Taken);
  // Offset 0 was already filled by the gappy request, so this chunk must start afresh: the result
  // is 2 bytes long, and the 70 bytes held before count as one abandoned request.
  const Report next = chunk(1, 2, 0, 9);
  EXPECT_EQ(assembler.take(next.data(), next.size()), ReportOutcome::Complete);
  EXPECT_EQ(assembler.takeRequest(), expected({{2, 9}}));
  EXPECT_EQ(assembler.abandonedRequests(), 1u);
}

TEST(BoardFraming, MalformedReportsAreDroppedWithoutDisturbingTheRequest) {
  RequestAssembler assembler;
  const Report first = chunk(0, 60, 0, 1);
  ASSERT_EQ(assembler.take(first.data(), first.size()), ReportOutcome::Taken);
  Report tooLong = chunk(1, 60, 60, 2);
  // One more than the 60 bytes a chunk carries, set by hand so that the rest of the report stays
  // well formed.
  tooLong[2] = 61;
  EXPECT_EQ(assembler.take(tooLong.data(), tooLong.size()), ReportOutcome::Malformed);
  EXPECT_EQ(assembler.take(first.data(), 10), ReportOutcome::Malformed);
  EXPECT_EQ(assembler.take(nullptr, kReportSize), ReportOutcome::Malformed);
  // Continues at offset 60, where the first chunk ended. A result of exactly 61 bytes shows that
  // none of the three refused reports left a trace.
  const Report last = chunk(1, 1, 60, 2);
  EXPECT_EQ(assembler.take(last.data(), last.size()), ReportOutcome::Complete);
  EXPECT_EQ(assembler.takeRequest(), expected({{60, 1}, {1, 2}}));
}

TEST(BoardFraming, RequestBeyondTheBufferIsRefusedWhole) {
  RequestAssembler assembler;
  // An offset equal to the buffer size puts even the first payload byte just past the end.
  const auto beyond = static_cast<std::uint16_t>(kRequestBufferSize);
  const Report far = chunk(1, 60, beyond, 1);
  EXPECT_EQ(assembler.take(far.data(), far.size()), ReportOutcome::Overflow);
  EXPECT_TRUE(assembler.takeRequest().empty());
  const Report next = chunk(1, 1, 0, 5);
  EXPECT_EQ(assembler.take(next.data(), next.size()), ReportOutcome::Complete);
}

TEST(BoardFraming, RepliesSplitIntoSixtyByteChunksWithTheLastFlagged) {
  std::vector<std::uint8_t> reply(130);
  // Every byte equals its index, so the first payload byte of chunk i must be 60 * i: 0, 60 and
  // 120.
  std::iota(reply.begin(), reply.end(), std::uint8_t{0});
  const auto reports = replyReports(reply);
  ASSERT_EQ(reports.size(), 3u);
  const std::uint8_t lengths[] = {60, 60, 10};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reports[i][0], 0);
    EXPECT_EQ(reports[i][1], i == 2 ? 1 : 0);
    EXPECT_EQ(reports[i][2], lengths[i]);
    EXPECT_EQ(reports[i][3] | reports[i][4] << 8, static_cast<int>(60 * i));
    EXPECT_EQ(reports[i][5], static_cast<std::uint8_t>(60 * i));
  }
  // The last chunk carries 130 - 120 = 10 bytes after the 5 header bytes, so index 15 is the first
  // unused one.
  EXPECT_EQ(reports[2][5 + 10], 0) << "bytes after the payload are 0";
  // An empty reply still needs one report, flagged last with length 0, or the receiver would see
  // no end.
  const auto empty = replyReports({});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0][1], 1);
  EXPECT_EQ(empty[0][2], 0);
}

}  // namespace
}  // namespace kav::sim
