// HidTransfer and the reader thread against a scripted board: the reports on the wire, the
// reassembled replies, refusals, time-outs, late and doubled replies, malformed reports and a
// board that vanishes.
#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "counting_platform.h"
#include "kavrilo.h"
#include "scripted_board.h"
#include "transport/connection.h"
#include "transport/framing.h"
#include "transport/transfer.h"
#include "transport_fixture.h"

namespace kav::test {
namespace {

// The lengths start at 0xDEAD and the code at -1, so a test can tell a value HidTransfer wrote
// from one it left alone.
struct Exchange {
  std::int32_t code = -1;
  std::uint32_t accepted = 0xDEAD;
  std::uint32_t replyLength = 0xDEAD;
  Bytes reply;
};

// Runs one HidTransfer on the calling thread. The reply buffer is exactly `capacity` bytes of
// 0xEE, so comparing the whole buffer also shows which bytes past the stored reply stayed
// untouched.
Exchange roundTrip(const Bytes& request, std::uint32_t capacity = 64,
                   std::uint32_t timeout = 2000) {
  Exchange e;
  e.reply.assign(capacity, 0xEE);
  e.code = HidTransfer(request.data(), static_cast<std::uint32_t>(request.size()), e.accepted,
                       e.reply.data(), capacity, e.replyLength, timeout);
  return e;
}

class Transfers : public TransportTest {
 protected:
  // The counting platform goes in before the base class loads the library, so that the load
  // already runs on it. The base TearDown takes it out again while this fixture, which owns it,
  // still exists.
  void SetUp() override {
    platform::usePlatform(&counting);
    TransportTest::SetUp();
  }
  CountingPlatform counting;
  // An empty script makes the board echo each request. The ASSERTs here return only from open(),
  // so a test body carries on after a failed open.
  void open(ScriptedBoard::Script script = {}, BoardFacts facts = {}) {
    board = std::make_unique<ScriptedBoard>(dir, facts, std::move(script));
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  }
  // The library is unloaded first, while the board still serves its socket; only then is the
  // board's thread stopped and joined.
  void TearDown() override {
    TransportTest::TearDown();
    board.reset();
  }
  // Exports itself as KAVRILO_SIM_DIR by default, which is why open() can expect to find exactly
  // one device.
  TemporaryRunDirectory dir;
  std::unique_ptr<ScriptedBoard> board;
};

TEST_F(Transfers, WithNothingOpenEveryTransferFindsNoWriteHandle) {
  const Exchange e = roundTrip({0x77});
  EXPECT_EQ(e.code, ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(e.accepted,
            0xDEADu);  // refused before anything was sent: the out values are not written
  EXPECT_EQ(e.replyLength, 0xDEADu);
}

TEST_F(Transfers, FiveByteCommandRoundTrip) {
  open([](const Bytes&) { return replyReports({0x77, 0x00, 0x5A}); });
  const Exchange e = roundTrip({0x77, 0x26, 0x00, 0x01, 0x02}, 3);
  EXPECT_EQ(e.code, SUCCESS);
  EXPECT_EQ(e.accepted, 5u);
  EXPECT_EQ(e.replyLength, 3u);
  EXPECT_EQ(e.reply, (Bytes{0x77, 0x00, 0x5A}));
  ASSERT_TRUE(board->awaitRequests(1));
  const auto wire = board->outputReports();
  ASSERT_EQ(wire.size(), 1u);
  Bytes expected(65, 0);
  // Byte 1 marks the last chunk, byte 2 holds the payload length 5, bytes 3 and 4 the offset 0,
  // and the payload begins at byte 5. The rest of the 65 bytes must be zero.
  const Bytes head = {0x00, 0x01, 0x05, 0x00, 0x00, 0x77, 0x26, 0x00, 0x01, 0x02};
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(wire[0], expected);
}

// With 60 payload bytes to a report, 130 bytes go out as 60 + 60 + 10, three reports. The
// 1030-byte reply takes 18, the last at offset 1020 (0x03FC), so both offset bytes matter.
TEST_F(Transfers, MultiReportRequestAndReplyOf1030Bytes) {
  Bytes request(130);
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i);
  Bytes longReply(1030);
  for (std::size_t i = 0; i < longReply.size(); ++i)
    longReply[i] = static_cast<std::uint8_t>(i * 3 + 1);
  open([&](const Bytes&) { return replyReports(longReply); });
  const Exchange e = roundTrip(request, 1030);
  EXPECT_EQ(e.code, SUCCESS);
  EXPECT_EQ(e.accepted, 130u);
  EXPECT_EQ(e.reply, longReply);
  ASSERT_TRUE(board->awaitRequests(1));
  EXPECT_EQ(board->requests()[0], request);
  EXPECT_EQ(board->outputReports().size(), 3u);
}

TEST_F(Transfers, ReplyOutOfOrderIsJoinedByOffset) {
  Bytes message(130);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i + 9);
  open([&](const Bytes&) {
    Reports r = replyReports(message);
    // The chunk for offset 60 now arrives before the one for offset 0. The third report, which
    // carries the last-chunk mark, keeps its place at the end.
    std::swap(r[0], r[1]);
    return r;
  });
  const Exchange e = roundTrip({0x01}, 200);
  EXPECT_EQ(e.code, SUCCESS);
  ASSERT_EQ(e.replyLength, 130u);
  EXPECT_TRUE(std::equal(message.begin(), message.end(), e.reply.begin()));
}

TEST_F(Transfers, ReplyLongerThanTheCapacityIsCutAndUnsentBytesStayAsTheCallerHadThem) {
  open([](const Bytes&) { return replyReports({1, 2, 3, 4, 5, 6}); });
  Exchange e = roundTrip({0x01}, 4);
  // The length counts the bytes stored, 4, not the 6 that the board sent; the cut itself is no
  // error.
  EXPECT_EQ(e.replyLength, 4u);
  EXPECT_EQ(e.reply, (Bytes{1, 2, 3, 4}));
  board->setScript([](const Bytes&) { return replyReports({9}); });
  e = roundTrip({0x01}, 4);
  EXPECT_EQ(e.replyLength, 1u);
  EXPECT_EQ(e.reply, (Bytes{9, 0xEE, 0xEE, 0xEE}));
  // No room at all: nothing is stored, not even through a null buffer.
  const std::uint8_t request[] = {0x01};
  std::uint32_t accepted = 0, length = 99;
  // The script still answers with one byte, so the transfer succeeds and reports a stored length
  // of 0.
  EXPECT_EQ(HidTransfer(request, 1, accepted, nullptr, 0, length, 2000), SUCCESS);
  EXPECT_EQ(length, 0u);
}

TEST_F(Transfers, EmptyRequestAndEmptyReply) {
  open([](const Bytes&) { return replyReports({}); });
  const Exchange e = roundTrip({}, 4);
  EXPECT_EQ(e.code, SUCCESS);
  EXPECT_EQ(e.accepted, 0u);
  EXPECT_EQ(e.replyLength, 0u);
  EXPECT_EQ(e.reply, (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
  ASSERT_TRUE(board->awaitRequests(1));
  // An empty request still costs one report, with the last-chunk mark set and no payload; without
  // it the board would have nothing to answer.
  EXPECT_EQ(board->outputReports()[0][1], 1);
}

TEST_F(Transfers, RefusalsMapToCodesAndLeaveTheReplyUntouched) {
  open();
  // A reply that starts with 0xFF is a refusal and its second byte picks the code: 0xFC means
  // homing, while 0x01 or no second byte at all gives the unknown error.
  const struct {
    Bytes reply;
    std::int32_t code;
  } table[] = {{{0xFF, 0xFC}, ERR_HOMING_IN_PROCESS},
               {{0xFF, 0x01}, ERR_UNKNOWN_ERROR},
               {{0xFF}, ERR_UNKNOWN_ERROR}};
  for (const auto& row : table) {
    board->setScript([&](const Bytes&) { return replyReports(row.reply); });
    const Exchange e = roundTrip({0x68}, 4);
    EXPECT_EQ(e.code, row.code);
    EXPECT_EQ(e.replyLength, 0u);
    EXPECT_EQ(e.reply, (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
  }
}

TEST_F(Transfers, LateReplyIsDiscardedAndTheNextTransferGetsItsOwn) {
  open([](const Bytes&) { return Reports{}; });  // silent at first
  EXPECT_EQ(roundTrip({0x01}, 4, 50).code, ERR_USB_READ_TIMEOUT);
  // The first request's answer arrives after its transfer gave up...
  board->send(replyReports({0x01, 0xAA}));
  // ...and the next request is answered with its own reply.
  board->setScript([](const Bytes& request) { return replyReports({request[0], 0xBB}); });
  const Exchange e = roundTrip({0x02}, 4);
  EXPECT_EQ(e.code, SUCCESS);
  // The first byte repeats the request, so a transfer that took the stale 0x01 0xAA would fail
  // both checks.
  EXPECT_EQ(e.reply[0], 0x02);
  EXPECT_EQ(e.reply[1], 0xBB);
}

// Nothing that came in before a request went out is read as its answer, and each such report is
// counted as dropped: the answer to a request that timed out, arriving between exchanges or in the
// moment between the drain of the input queue and the request's write (the reader holds it while
// the drain ends); two old answers, newest first; a second copy of the answer before.
TEST_F(Transfers, NothingThatCameBeforeARequestIsReadAsItsAnswer) {
  open([](const Bytes& request) { return replyReports({request[0], 0xBB}); });
  const Reports oldAnswer = replyReports({0x02, 0xAA});
  Reports outOfOrder = replyReports({0x02, 0xA2});
  outOfOrder.push_back(replyReports({0x02, 0xA1})[0]);
  const struct {
    const char* what;
    Reports betweenExchanges;
    Reports beforeTheWrite;
  } table[] = {
      {"late answer between exchanges", oldAnswer, {}},
      {"two late answers out of order", outOfOrder, {}},
      {"late answer after the drain", {}, oldAnswer},
      {"a second copy of the answer before, after the drain", {}, replyReports({0x02, 0xBB, 0x02})},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const auto deliver = [this](const Reports& reports) {
      const int before = counting.receivedSoFar();
      board->send(reports);
      ASSERT_TRUE(counting.awaitReceived(before + static_cast<int>(reports.size())));
    };
    const std::uint64_t droppedBefore =
        transport::connection().ThreadParam->HandOver.droppedReports();
    deliver(row.betweenExchanges);
    bool delivered = false;
    counting.afterFlush = [&] {
      if (!std::exchange(delivered, true)) deliver(row.beforeTheWrite);
    };
    const Exchange e = roundTrip({0x02}, 4);
    counting.afterFlush = nullptr;
    EXPECT_EQ(e.code, SUCCESS);
    EXPECT_EQ(e.replyLength, 2u);
    EXPECT_EQ((Bytes{e.reply[0], e.reply[1]}), (Bytes{0x02, 0xBB}));
    EXPECT_EQ(transport::connection().ThreadParam->HandOver.droppedReports() - droppedBefore,
              row.betweenExchanges.size() + row.beforeTheWrite.size());
  }
}

TEST_F(Transfers, PartialReplyLeftByATimeoutDoesNotInflateTheNext) {
  // 100 bytes are framed as 60 + 40; sending only the first report leaves 60 bytes waiting for a
  // last chunk that never comes.
  open([](const Bytes&) { return Reports{replyReports(Bytes(100, 7))[0]}; });  // first chunk only
  EXPECT_EQ(roundTrip({0x01}, 4, 50).code, ERR_USB_READ_TIMEOUT);
  board->setScript([](const Bytes&) { return replyReports({0x02, 0x03}); });
  // The capacity of 200 leaves room for a leftover 60-byte length to show, where a small buffer
  // would cut it and hide the mistake.
  const Exchange e = roundTrip({0x02}, 200);
  EXPECT_EQ(e.code, SUCCESS);
  EXPECT_EQ(e.replyLength, 2u);
}

TEST_F(Transfers, BoardAnsweringTwiceDoesNotAnswerTheNextRequest) {
  open([](const Bytes& request) {
    Reports r = replyReports({request[0], 1});
    Reports again = replyReports({request[0], 2});
    r.insert(r.end(), again.begin(), again.end());
    return r;
  });
  // Each request carries a different code, so an answer left over from the round before is
  // recognised by its first byte.
  for (std::uint8_t code = 1; code <= 20; ++code) {
    const Exchange e = roundTrip({code}, 4);
    ASSERT_EQ(e.code, SUCCESS);
    ASSERT_EQ(e.reply[0], code);
    ASSERT_EQ(e.reply[1], 1);                        // the first answer, not the second
    // The count is cumulative and each request yields two one-report answers, so after request 3
    // it must reach 6. Waiting here puts the surplus answer in the socket before the next request
    // starts.
    ASSERT_TRUE(board->awaitReportsSent(2 * code));  // the second answer is on its way
  }
}

TEST_F(Transfers, MalformedReportsAreDroppedAndTheReplyStillArrives) {
  open([](const Bytes&) {
    Reports r;
    r.push_back(Bytes(64, 0));  // too short
    r.push_back(Bytes(66, 0));  // too long
    Bytes bad(65, 0);
    // The last-chunk mark is set here and in the next bad report, so accepting either would
    // complete a reply before the good one arrives.
    bad[1] = 1;
    bad[2] = 61;  // payload over 60
    r.push_back(bad);
    Bytes far(65, 0);
    far[1] = 1;
    far[2] = 60;
    // The offset is 0xFFFA, 65530; with 60 payload bytes the chunk would end at 65590.
    far[3] = 0xFA;
    far[4] = 0xFF;  // beyond the longest message
    r.push_back(far);
    Reports good = replyReports({0x05, 0x06});
    r.insert(r.end(), good.begin(), good.end());
    return r;
  });
  const Exchange e = roundTrip({0x05}, 4);
  EXPECT_EQ(e.code, SUCCESS);
  EXPECT_EQ(e.replyLength, 2u);
  EXPECT_EQ(e.reply[1], 0x06);
}

TEST_F(Transfers, BoardVanishingMidTransferGivesDeviceNotConnectedAndCloseStillCompletes) {
  open([](const Bytes&) { return Reports{}; });
  // The board must vanish while the main thread is inside HidTransfer, so the wait for the request
  // and the vanishing run on a thread of their own.
  std::thread gone([this] {
    board->awaitRequests(1);
    board->vanish();
  });
  const Exchange first =
      roundTrip(Bytes(61, 1), 4, 200);  // two reports; the board goes after the first request
  gone.join();
  // The silent script rules out success, but whether the 200 ms run out or the loss is noticed
  // first depends on timing. Only the next transfer has a single permitted result.
  EXPECT_TRUE(first.code == ERR_USB_READ_TIMEOUT || first.code == ERR_DEVICE_NOT_CONNECTED)
      << first.code;
  EXPECT_EQ(roundTrip({0x01}, 4).code, ERR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(currentdeviceindex(), -1);
}

TEST_F(Transfers, TimeoutZeroStillWritesAWritableReport) {
  open([](const Bytes&) { return Reports{}; });
  const Exchange e = roundTrip({0x01}, 4, 0);
  // The socket takes the report at once; no reply can be there after no wait.
  EXPECT_EQ(e.code, ERR_USB_READ_TIMEOUT);
  EXPECT_EQ(e.accepted, 1u);
}

TEST_F(Transfers, TooLongRequestIsRefusedBeforeAnythingIsSent) {
  open();
  // One byte over the limit. The accepted count keeps its marker, as the refusal comes before the
  // first report.
  Bytes request(transport::kMaxMessageLength + 1, 0);
  const Exchange e = roundTrip(request, 4);
  EXPECT_EQ(e.code, ERR_USB_WRITE);
  EXPECT_EQ(e.accepted, 0xDEADu);
  EXPECT_TRUE(board->outputReports().empty());
}

TEST_F(Transfers, UnloadWithAnOpenConnectionClosesItAndGivesTheSlotBack) {
  open();
  EXPECT_EQ(roundTrip({0x01}).code, SUCCESS);
  // Calls the unload hook directly with the device still open, instead of closedevice(). The
  // library is loaded again at the end because TearDown unloads it once more.
  transport::onLibraryUnload();
  EXPECT_EQ(transport::CheckConnection(), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(transport::appSlot(), -1);
  transport::onLibraryLoad();
}

}  // namespace
}  // namespace kav::test
