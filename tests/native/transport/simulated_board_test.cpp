// The report exchange against the simulated board through the Linux platform: long messages both
// ways, replies that come late or twice, and a board that goes away in the middle of a transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "counting_platform.h"
#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"
#include "transport/framing.h"
#include "transport/owned_handle.h"
#include "transport/transfer.h"
#include "transport_fixture.h"

namespace kav::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kWriteI2c = 0x57;
constexpr std::uint8_t kReadI2c = 0x52;
constexpr std::uint8_t kCheckI2cAddress = 0x54;
constexpr std::uint8_t kEeprom = sim::kI2cEepromAddress;
constexpr std::uint8_t kSensor = sim::kTemperatureSensorAddress;

struct Exchange {
  std::int32_t code = -1;
  std::uint32_t accepted = 0;
  Bytes reply;
};

Exchange roundTrip(const Bytes& request, std::uint32_t capacity, std::uint32_t timeout = 2000) {
  Exchange e;
  e.reply.assign(capacity, 0);
  std::uint32_t length = 0;
  e.code = HidTransfer(request.data(), static_cast<std::uint32_t>(request.size()), e.accepted,
                       e.reply.data(), capacity, length, timeout);
  e.reply.resize(e.code == SUCCESS ? length : 0);
  return e;
}

// An I2C write of `data` to `address`: code, address, count (little-endian), the bytes.
Bytes i2cWrite(std::uint8_t address, const Bytes& data) {
  // Sized once and filled in place: GCC 12 at -O2 misreads an insert behind a 4-byte list as an
  // out-of-bounds copy (-Warray-bounds).
  Bytes request(4 + data.size());
  request[0] = kWriteI2c;
  request[1] = address;
  request[2] = static_cast<std::uint8_t>(data.size() & 0xFF);
  request[3] = static_cast<std::uint8_t>(data.size() >> 8);
  std::copy(data.begin(), data.end(), request.begin() + 4);
  return request;
}

// Whether a slave answers at `address`: the reply echoes code and address, then 1 or 0.
Bytes checkAddress(std::uint8_t address) { return {kCheckI2cAddress, address}; }

// Waits until `board` has sent `count` reports in all; false after 5 s.
bool awaitReportsSent(const sim::SimulatedBoard& board, std::uint64_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (board.reportsSent() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The counting platform, with a step run after each report write (to make the board go away).
class HookedPlatform : public CountingPlatform {
 public:
  std::function<void(int reportsWritten)> afterWrite;
  platform::WriteOutcome writeReport(FileHandle file, EventHandle event, const std::uint8_t* report,
                                     std::uint32_t length, std::uint32_t timeoutMs) override {
    const platform::WriteOutcome outcome = os.writeReport(file, event, report, length, timeoutMs);
    ++written;
    if (afterWrite) afterWrite(written);
    return outcome;
  }
  int written = 0;
};

class SimulatedBoardTransfers : public TransportTest {
 protected:
  void SetUp() override {
    platform::usePlatform(&hooked);
    TransportTest::SetUp();
    sim::HostOptions options;
    options.runDirectory = dir.path();
    options.manualClock = true;
    board = std::make_unique<sim::SimulatedBoard>(options);
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  }
  void TearDown() override {
    TransportTest::TearDown();
    board.reset();
  }
  HookedPlatform hooked;
  TemporaryRunDirectory dir;
  std::unique_ptr<sim::SimulatedBoard> board;
};

TEST_F(SimulatedBoardTransfers, LongestI2cWriteAndReadTravelInManyReportsBothWays) {
  Bytes data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 5 + 1);
  const Exchange written = roundTrip(i2cWrite(kEeprom, data), 6);
  ASSERT_EQ(written.code, SUCCESS);
  EXPECT_EQ(written.accepted, 1028u);  // 18 reports
  ASSERT_EQ(written.reply.size(), 6u);
  EXPECT_EQ(written.reply[0], kWriteI2c);
  EXPECT_EQ((Bytes{written.reply[4], written.reply[5]}),
            (Bytes{0x00, 0x04}));  // the board took all 1024

  sim::I2cEepromBytes pattern{};
  for (std::size_t a = 0; a < pattern.size(); ++a)
    pattern[a] = static_cast<std::uint8_t>(a * 7 + 3);
  board->withBoard([&](sim::Board& b) {
    sim::NonVolatileImage image = b.image();
    image.i2cEeprom = pattern;
    b.loadImage(image);
  });
  ASSERT_EQ(roundTrip(i2cWrite(kEeprom, {0x00}), 6).code, SUCCESS);  // word address 0
  const Exchange read = roundTrip({kReadI2c, kEeprom, 0x00, 0x04}, 1030);
  ASSERT_EQ(read.code, SUCCESS);
  EXPECT_EQ(read.accepted, 4u);
  ASSERT_EQ(read.reply.size(), 1030u);  // 18 reports
  EXPECT_EQ((Bytes{read.reply[0], read.reply[1], read.reply[4], read.reply[5]}),
            (Bytes{kReadI2c, kEeprom, 0x00, 0x04}));
  for (std::size_t i = 0; i < 1024; ++i)
    ASSERT_EQ(read.reply[6 + i], pattern[i % pattern.size()]) << i;
}

TEST_F(SimulatedBoardTransfers, ReplyAfterTheTimeoutIsDroppedAndTheNextTransferGetsItsOwn) {
  sim::FaultPlan late;
  late.replyDelayMs = 100;
  board->setFaults(late);
  const std::uint64_t sentBefore = board->reportsSent();
  EXPECT_EQ(roundTrip(checkAddress(kEeprom), 3, 20).code, ERR_USB_READ_TIMEOUT);
  board->setFaults({});
  ASSERT_TRUE(awaitReportsSent(*board, sentBefore + 1));  // the late reply is on its way
  const Exchange next = roundTrip(checkAddress(kSensor), 3);
  EXPECT_EQ(next.code, SUCCESS);
  EXPECT_EQ(next.reply, (Bytes{kCheckI2cAddress, kSensor, 1}));
}

TEST_F(SimulatedBoardTransfers, SecondCopyOfAReplyAnswersNoLaterTransfer) {
  sim::FaultPlan twice;
  twice.duplicateReplies = 1;
  board->setFaults(twice);
  const std::uint64_t sentBefore = board->reportsSent();
  const Exchange first = roundTrip(checkAddress(kEeprom), 3);
  EXPECT_EQ(first.code, SUCCESS);
  EXPECT_EQ(first.reply, (Bytes{kCheckI2cAddress, kEeprom, 1}));
  ASSERT_TRUE(awaitReportsSent(*board, sentBefore + 2));  // the second copy is on its way too
  const Exchange next = roundTrip(checkAddress(kSensor), 3);
  EXPECT_EQ(next.code, SUCCESS);
  EXPECT_EQ(next.reply, (Bytes{kCheckI2cAddress, kSensor, 1}));
}

// The board goes away after the given report of an 18-report request. While reports remain to
// be written the transfer fails at the next one; after the last the reader sees the hang-up and
// the transfer stops waiting for a reply that cannot come (a killed simulator), instead of
// waiting out its timeout. Either way the next transfer finds the board gone, and the close
// completes with the reader's normal end.
TEST_F(SimulatedBoardTransfers, BoardVanishingMidTransferGivesDeviceNotConnected) {
  const struct {
    int vanishAfterReport;
    std::int32_t code;
  } table[] = {{1, ERR_DEVICE_NOT_CONNECTED},
               {17, ERR_DEVICE_NOT_CONNECTED},
               {18, ERR_DEVICE_NOT_CONNECTED}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.vanishAfterReport);
    sim::HostOptions options;
    options.runDirectory = dir.path();
    options.identity.serial = "VANISH" + std::to_string(row.vanishAfterReport);
    sim::SimulatedBoard leaving(options);
    sim::FaultPlan slow;
    slow.replyDelayMs = 5000;  // no reply before the board has gone
    leaving.setFaults(slow);
    ASSERT_EQ(enumdevices(), 2);
    ASSERT_EQ(opendevicebyserial(options.identity.serial.c_str()), SUCCESS);
    hooked.written = 0;
    hooked.afterWrite = [&](int written) {
      if (written == row.vanishAfterReport) leaving.vanish();
    };
    EXPECT_EQ(roundTrip(i2cWrite(kEeprom, Bytes(1024, 0x11)), 6, 4000).code, row.code);
    hooked.afterWrite = nullptr;
    EXPECT_EQ(roundTrip(checkAddress(kEeprom), 3).code, ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(closedevice(), 0);
    EXPECT_EQ(currentdeviceindex(), -1);
    EXPECT_EQ(transport::CheckConnection(), ERR_INVALID_WR_HANDLE);
  }
}

// The Linux reader takes a report as soon as it is there; one it took before a flush of the input
// queue reads as flushed, so that a transfer that flushed never sees it as its own.
TEST_F(SimulatedBoardTransfers, ReportTakenBeforeAFlushReadsAsFlushed) {
  platform::Platform& os = platform::systemPlatform();
  const transport::OwnedFile out(os,
                                 os.openOverlapped(board->devicePath(), platform::Access::Write));
  const transport::OwnedFile in(os, os.openOverlapped(board->devicePath(), platform::Access::Read));
  ASSERT_TRUE(out && in);
  const transport::OwnedEvent event(os, os.createEvent(std::string(), true, true));
  const std::unique_ptr<platform::ReportReader> reader = os.reportReader(in.get(), event.get());
  transport::Report request;
  const Bytes message = checkAddress(kEeprom);
  transport::buildReport(message.data(), static_cast<std::uint32_t>(message.size()), 0, request);
  for (const bool flushed : {true, false}) {
    SCOPED_TRACE(flushed);
    ASSERT_EQ(os.writeReport(out.get(), event.get(), request.data(), transport::kReportLength, 1000)
                  .result,
              platform::WriteResult::Written);
    std::uint8_t report[transport::kReportLength] = {};
    ASSERT_TRUE(reader->start(report, transport::kReportLength));
    ASSERT_EQ(reader->sleep(2000), platform::SleepResult::Completed);
    if (flushed) os.flushInput(in.get());
    std::uint32_t bytesRead = 0xDEAD;
    EXPECT_TRUE(reader->result(bytesRead));
    EXPECT_EQ(bytesRead, flushed ? 0u : transport::kReportLength);
  }
}

}  // namespace
}  // namespace kav::test
