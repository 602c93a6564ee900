// Request/reply exchanges of the real Kavrilo.dll over a scripted board on the pipe doubles:
// the reports on the wire, replies in several reports, device error replies, a late reply, a
// board that goes away, a board that answers twice, and timeout 0.
#include "common/crt_old_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "transport/scripted_board.h"

namespace {

using kav::test::Answer;
using kav::test::Bytes;
using kav::test::ScriptedBoard;

constexpr std::uint32_t kTimeout = 1000;

// The n-th request (from 0) is answered by the n-th script entry; requests beyond it get none.
ScriptedBoard::Script inTurn(std::vector<Answer> answers) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [answers, next](const Bytes&) {
    const std::size_t n = (*next)++;
    return n < answers.size() ? answers[n] : Answer{};
  };
}

class Exchange : public testing::Test {
 protected:
  void open(ScriptedBoard::Script script) {
    board_ = std::make_unique<ScriptedBoard>(kav::test::boardDevice("X1"), std::move(script));
    kav::test::useFakeDevices({board_->device()});
    library_ = std::make_unique<kav::test::KavriloLibrary>();
    dll_ = std::make_unique<kav::test::DeviceExports>(*library_);
    ASSERT_EQ(dll_->enumdevices(), 1);
    ASSERT_EQ(dll_->opendevicebyindex(0), 0);
  }
  void TearDown() override {
    if (dll_) {
      EXPECT_EQ(dll_->closedevice(), 0);
    }
  }

  std::int32_t registerWrite(std::uint8_t& status, std::uint32_t timeout = kTimeout) {
    return KAVRILO_EXPORT_OF(*library_, sendtmc428)(1, 0x06, 0x00, 0x01, 0x23, &status, timeout);
  }

  std::unique_ptr<ScriptedBoard> board_;
  std::unique_ptr<kav::test::KavriloLibrary> library_;
  std::unique_ptr<kav::test::DeviceExports> dll_;
};

TEST_F(Exchange, AShortRequestIsOneFramedReport) {
  open(ScriptedBoard::answering({0x77, 0x00, 0x5A}));
  std::uint8_t status = 0;
  ASSERT_EQ(registerWrite(status), 0);
  EXPECT_EQ(status, 0x5A);
  const std::vector<Bytes> reports = board_->reports();
  ASSERT_EQ(reports.size(), 1u);
  const Bytes& r = reports[0];
  ASSERT_EQ(r.size(), kav::test::kReportSize);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), (Bytes{0x00, 0x01, 0x05, 0x00, 0x00, 0x77}));
  EXPECT_EQ(Bytes(r.begin() + 7, r.begin() + 10), (Bytes{0x00, 0x01, 0x23}));
  EXPECT_EQ(Bytes(r.begin() + 10, r.end()), Bytes(55, 0));
}

TEST_F(Exchange, ALongRequestTravelsIn60ByteChunksByOffset) {
  open(ScriptedBoard::answering({0x57, 0x00, 0x03, 0x09}));
  Bytes data(130);
  std::iota(data.begin(), data.end(), std::uint8_t{1});
  std::uint16_t status = 0;
  EXPECT_EQ(KAVRILO_EXPORT_OF(*library_, writei2c)(0xA0, data.data(), 130, &status, kTimeout), 0);
  EXPECT_EQ(status, 0x0903);

  Bytes expected = {0x57, 0xA0, 130, 0};
  expected.insert(expected.end(), data.begin(), data.end());
  ASSERT_EQ(board_->requests(), std::vector<Bytes>{expected});
  const std::vector<Bytes> reports = board_->reports();
  ASSERT_EQ(reports.size(), 3u);
  const Bytes headers[] = {{0, 0, 60, 0, 0}, {0, 0, 60, 60, 0}, {0, 1, 14, 120, 0}};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(Bytes(reports[i].begin(), reports[i].begin() + 5), headers[i]) << i;
}

TEST_F(Exchange, AReplyInSeveralReportsIsReassembledByOffset) {
  Bytes data(150);
  std::iota(data.begin(), data.end(), std::uint8_t{7});
  Bytes reply = {0x52, 0x00, 0x03, 0x0D, 150, 0};
  reply.insert(reply.end(), data.begin(), data.end());
  // Out of order: the middle chunk first, the flagged last chunk last.
  open(inTurn({Answer{{kav::test::inputReport(reply, 60, 60, false),
                       kav::test::inputReport(reply, 0, 60, false),
                       kav::test::inputReport(reply, 120, 36, true)}}}));
  Bytes got(150, 0);
  std::uint16_t count = 150, status = 0;
  ASSERT_EQ(KAVRILO_EXPORT_OF(*library_, readi2c)(0xA1, got.data(), &count, &status, kTimeout), 0);
  EXPECT_EQ(count, 150);
  EXPECT_EQ(status, 0x0D03);
  EXPECT_EQ(got, data);
}

struct ReplyCase {
  const char* name;
  Bytes reply;
  std::int32_t result;
};

class Replies : public Exchange, public testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, DeviceErrorsAndEmptyRepliesGiveTheirCodes) {
  open(ScriptedBoard::answering(GetParam().reply));
  std::uint8_t status = 0xEE;
  EXPECT_EQ(registerWrite(status), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Replies,
    testing::Values(ReplyCase{"HomingInProcess", {0xFF, 0xFC}, ERR_HOMING_IN_PROCESS},
                    ReplyCase{"UnknownErrorNumber", {0xFF, 0x01}, ERR_UNKNOWN_ERROR},
                    ReplyCase{"LoneErrorByte", {0xFF}, ERR_UNKNOWN_ERROR},
                    ReplyCase{"Empty", {}, ERR_UNKNOWN_RESULT}),
    [](const testing::TestParamInfo<ReplyCase>& row) { return std::string(row.param.name); });

TEST_F(Exchange, AReplyAfterItsTimeoutIsNotTakenByTheNextExchange) {
  open(inTurn({Answer{kav::test::replyReports({0x77, 0x00, 0x11}), 400},
               Answer{kav::test::replyReports({0x77, 0x00, 0x22})}}));
  // The monitor tells when the late reply has gone out.
  kav::test::InputMonitor monitor(board_->device().path());
  ASSERT_TRUE(monitor.opened());
  std::uint8_t status = 0;
  EXPECT_EQ(registerWrite(status, 100), ERR_USB_READ_TIMEOUT);
  const Bytes late = monitor.next();
  ASSERT_EQ(late.size(), kav::test::kReportSize);
  ASSERT_EQ(late[7], 0x11);
  // The reader's taking of it shows nowhere outside the library: give it the moment it needs.
  Sleep(200);
  EXPECT_EQ(registerWrite(status), 0);
  EXPECT_EQ(status, 0x22);
}

// The board sends every reply twice. Each exchange begins only once the second copy of the one
// before has reached the library's read handle, so the reader may have read it already but judge
// it only after the new exchange flushed the input queue. It answers no later exchange all the
// same: each register write gets the status its own datum asked for. The reader's window is
// narrow, so the test runs many exchanges.
TEST_F(Exchange, ASecondCopyOfAReplyAnswersNoLaterExchange) {
  open([](const Bytes& request) {
    // The reply's status byte is the request's low datum byte.
    Answer twice{kav::test::replyReports({0x77, 0x00, request.back()})};
    twice.reports.push_back(twice.reports.front());
    return twice;
  });
  kav::test::InputMonitor monitor(board_->device().path());
  ASSERT_TRUE(monitor.opened());
  const auto sendtmc428 = KAVRILO_EXPORT_OF(*library_, sendtmc428);
  constexpr int kExchanges = 200;
  int wrong = 0;
  for (int i = 0; i < kExchanges && wrong < 3; ++i) {  // three are enough to show the fault
    const auto datum = static_cast<std::uint8_t>(i);
    std::uint8_t status = static_cast<std::uint8_t>(~datum);
    const std::int32_t result = sendtmc428(1, 0x06, 0x00, 0x01, datum, &status, kTimeout);
    if (result != 0 || status != datum) {
      ADD_FAILURE() << "exchange " << i << ": result " << result << ", status " << int{status};
      ++wrong;
    }
    for (int copy = 0; copy < 2; ++copy)
      ASSERT_EQ(monitor.next().size(), kav::test::kReportSize) << i;
  }
}

TEST_F(Exchange, ABoardThatGoesAwayFailsTheExchangesAndStillCloses) {
  ScriptedBoard* board = nullptr;
  open([&board](const Bytes&) {
    board->server().unplug();  // gone before it answers
    return Answer{};
  });
  board = board_.get();
  std::uint8_t status = 0;
  EXPECT_EQ(registerWrite(status, 300), ERR_USB_READ_TIMEOUT);
  ASSERT_TRUE(board_->server().waitForNoSessions(5000));
  EXPECT_EQ(registerWrite(status, 300), ERR_USB_WRITE);  // a closed pipe: error 233, not 1167
  const DWORD open = kav::test::handleCount();
  EXPECT_EQ(dll_->closedevice(), 0);
  EXPECT_LT(kav::test::handleCount(), open);
  EXPECT_EQ(dll_->currentdeviceindex(), -1);
}

TEST_F(Exchange, TimeoutZeroEndsTheWaitsAtOnceAndTheNextExchangeGetsItsOwnReply) {
  open(inTurn({Answer{}, Answer{kav::test::replyReports({0x77, 0x00, 0x33})}}));
  std::uint8_t status = 0;
  const std::int32_t immediate = registerWrite(status, 0);
  EXPECT_TRUE(immediate == ERR_USB_WRITE_TIMEOUT || immediate == ERR_USB_READ_TIMEOUT) << immediate;
  EXPECT_EQ(registerWrite(status), 0);
  EXPECT_EQ(status, 0x33);
}

// A client pushes every argument as a full 32-bit slot. Of an 8-bit or 16-bit parameter the
// library uses the low bits only, whatever the caller left above them.
TEST_F(Exchange, NarrowArgumentsUseOnlyTheLowBitsOfTheirSlots) {
  // Every I2C request is answered with its echo and an accepted status word.
  open([](const Bytes& request) {
    return Answer{kav::test::replyReports(
        {request.empty() ? std::uint8_t{0} : request[0], 0x00, 0x03, 0x09, 0, 0})};
  });
  using Slot = std::uint32_t;
  const auto writei2c = library_->resolve<std::int32_t KAVRILO_CALL(
      Slot, const std::uint8_t*, Slot, std::uint16_t*, Slot)>("writei2c");
  const auto chkslvaddr =
      library_->resolve<std::int32_t KAVRILO_CALL(Slot, std::uint8_t*, Slot)>("chkslvaddr");
  const auto setsclhilo =
      library_->resolve<std::int32_t KAVRILO_CALL(Slot, Slot, Slot)>("setsclhilo");
  const auto geti2cstatusstring =
      library_->resolve<const char * KAVRILO_CALL(Slot)>("geti2cstatusstring");

  const Bytes three = {0x10, 0x20, 0x30};
  std::uint16_t status = 0;
  std::uint8_t answer = 0;
  const struct {
    const char* name;
    std::function<std::int32_t()> call;
    Bytes request;
  } cases[] = {
      {"writei2c address 0xA1 and count 3",
       [&] { return writei2c(0xFFFFFFA1, three.data(), 0xFFFF0003, &status, kTimeout); },
       {0x57, 0xA0, 0x03, 0x00, 0x10, 0x20, 0x30}},
      {"chkslvaddr 0xD1", [&] { return chkslvaddr(0x123456D1, &answer, kTimeout); }, {0x54, 0xD0}},
      {"setsclhilo 75 and 75",
       [&] { return setsclhilo(0xABCD004B, 0x0001004B, kTimeout); },
       {0x43, 0x00, 0x4B, 0x00, 0x4B, 0x00}},
  };
  std::vector<Bytes> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 0);
    expected.push_back(c.request);
  }
  EXPECT_EQ(board_->requests(), expected);
  EXPECT_STREQ(geti2cstatusstring(0x00010903),
               "Data byte(s) sent; ACK has been received; no more data to send-> STOP condition "
               "was detected");
}

}  // namespace
