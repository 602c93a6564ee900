// Commands to a board on a hidraw node of a umockdev testbed, the node bridged to a simulated
// board under the kernel's rules for the leading byte of a write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../native/transport/counting_platform.h"
#include "board/i2c_bus.h"
#include "hidraw_testbed.h"
#include "kavrilo.h"
#include "base/unique_fd.h"
#include "scripted_board.h"
#include "transport/connection.h"
#include "transport/transfer.h"

namespace kav::test {
namespace {

constexpr std::uint8_t kRecorder = 0x42;
constexpr std::uint32_t kTimeout = 1000;

// An I2C slave that keeps what was written to it and reads back a counting pattern.
class RecordingSlave : public kav::sim::I2cSlave {
 public:
  explicit RecordingSlave(Bytes& written) : written_(written) {}
  std::size_t write(const Bytes& data) override {
    written_ = data;
    return data.size();
  }
  Bytes read(std::size_t count) override {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return data;
  }

 private:
  Bytes& written_;
};

Bytes pattern(std::size_t count) {
  Bytes data(count);
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

class HidrawTransfer : public testing::Test {
 protected:
  void openBoard(const BoardTree& tree = BoardTree{}) {
    bed_.addBoard(0, tree);
    bed_.board(0).withBoard([this](kav::sim::Board& b) {
      b.i2c().attach(kRecorder, std::make_unique<RecordingSlave>(written_));
      return 0;
    });
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  }
  void TearDown() override { closedevice(); }

  std::int32_t writeRecorder(const Bytes& data) {
    std::uint16_t status = 0;
    return writei2c(kRecorder, data.data(), static_cast<std::uint16_t>(data.size()), &status,
                    kTimeout);
  }

  HidrawTestbed bed_;
  Bytes written_;
};

// Every report goes to the node whole, 65 bytes led by report number 0, which the kernel drops:
// the board gets 64-byte reports. A request of 18 reports failed before, its chunks shifted by a
// byte; the 1024-byte I2C write is the longest request there is.
TEST_F(HidrawTransfer, OneAndMultiReportRequestsReachTheBoardWhole) {
  openBoard();
  EXPECT_GE(bed_.opens(0), 1);  // the open is seen, where listing opened nothing
  const struct {
    std::size_t bytes;
    std::size_t reports;
  } table[] = {{1, 1}, {56, 1}, {57, 2}, {1024, 18}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.bytes);
    const std::size_t writesBefore = bed_.writeCounts(0).size();
    const Bytes data = pattern(row.bytes);
    written_.clear();
    ASSERT_EQ(writeRecorder(data), SUCCESS);
    EXPECT_EQ(written_, data);
    const std::vector<std::size_t> writes = bed_.writeCounts(0);
    const std::vector<std::size_t> taken = bed_.boardReportSizes(0);
    ASSERT_EQ(writes.size() - writesBefore, row.reports);
    for (std::size_t i = writesBefore; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i], 65u);
      EXPECT_EQ(taken[i], 64u);
    }
  }
}

// Nothing that came in before a request went out is read as its answer, and each such report is
// counted as dropped: an old answer between commands, two old answers newest first, and an old
// answer or a second copy that came in the moment between the drain of the node's queue and the
// request's write (the reader holds it while the drain ends).
TEST_F(HidrawTransfer, NothingThatCameBeforeARequestIsReadAsItsAnswer) {
  CountingPlatform counting;
  platform::usePlatform(&counting);
  openBoard();
  constexpr std::uint8_t kCheckAddress = 0x54;
  constexpr std::uint8_t kNoSlave = 0x22;  // the board answers {0x54, address, 0}
  const Reports oldAnswer = replyReports({kCheckAddress, kNoSlave, 0x77});
  Reports outOfOrder = replyReports({kCheckAddress, kNoSlave, 0x72});
  outOfOrder.push_back(replyReports({kCheckAddress, kNoSlave, 0x71})[0]);
  const struct {
    const char* what;
    Reports betweenCommands;
    Reports afterTheDrain;
  } table[] = {
      {"late answer between commands", oldAnswer, {}},
      {"two late answers out of order", outOfOrder, {}},
      {"late answer after the drain", {}, oldAnswer},
      {"a second copy of the answer before, after the drain",
       {},
       replyReports({kCheckAddress, kNoSlave, 0})},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const auto deliver = [&](const Reports& reports) {
      const int before = counting.receivedSoFar();
      bed_.sendReports(0, reports);
      ASSERT_TRUE(counting.awaitReceived(before + static_cast<int>(reports.size())));
    };
    const std::uint64_t droppedBefore =
        transport::connection().ThreadParam->HandOver.droppedReports();
    deliver(row.betweenCommands);
    bool delivered = false;
    counting.afterFlush = [&] {
      if (!std::exchange(delivered, true)) deliver(row.afterTheDrain);
    };
    const Bytes request = {kCheckAddress, kNoSlave};
    Bytes reply(4, 0xEE);
    std::uint32_t accepted = 0;
    std::uint32_t length = 0;
    const std::int32_t code =
        kav::HidTransfer(request.data(), 2, accepted, reply.data(), 4, length, kTimeout);
    counting.afterFlush = nullptr;
    EXPECT_EQ(code, SUCCESS);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ((Bytes{reply[0], reply[1], reply[2]}), (Bytes{kCheckAddress, kNoSlave, 0}));
    EXPECT_EQ(transport::connection().ThreadParam->HandOver.droppedReports() - droppedBefore,
              row.betweenCommands.size() + row.afterTheDrain.size());
  }
  closedevice();
  platform::usePlatform(nullptr);
}

// Replies of one and of many input reports, from an unnumbered board and from one whose input
// reports carry report number 1 ahead of the 64 bytes.
TEST_F(HidrawTransfer, OneAndMultiReportReplies) {
  for (bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered reports" : "unnumbered reports");
    HidrawTestbed bed;
    BoardTree tree;
    tree.numbered = numbered;
    if (numbered) tree.descriptor = numberedBoardDescriptor();
    bed.addBoard(3, tree);
    Bytes ignored;
    bed.board(3).withBoard([&](kav::sim::Board& b) {
      b.i2c().attach(kRecorder, std::make_unique<RecordingSlave>(ignored));
      return 0;
    });
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyindex(0), SUCCESS);
    for (std::uint16_t count : {std::uint16_t{1}, std::uint16_t{50}, std::uint16_t{1024}}) {
      SCOPED_TRACE(count);
      Bytes data(count, 0);
      std::uint16_t got = count;
      std::uint16_t status = 0;
      ASSERT_EQ(readi2c(kRecorder, data.data(), &got, &status, kTimeout), SUCCESS);
      EXPECT_EQ(got, count);
      EXPECT_EQ(data, pattern(count));
    }
    EXPECT_EQ(closedevice(), 0);
  }
}

// The board unplugged after the first, the 17th and the last of a request's 18 reports: each
// time the command fails as a board that is gone, also when the whole request was out and only
// its reply was awaited (no waiting out the timeout). The next command finds the board gone, and
// the close frees everything (the sanitizer's leak check sees what it does not).
TEST_F(HidrawTransfer, UnplugInTheMiddleOfATransfer) {
  const struct {
    int goneAfter;
    std::int32_t code;
  } table[] = {{1, ERR_DEVICE_NOT_CONNECTED},
               {17, ERR_DEVICE_NOT_CONNECTED},
               {18, ERR_DEVICE_NOT_CONNECTED}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.goneAfter);
    HidrawTestbed bed;
    bed.addBoard(0, BoardTree{});
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyindex(0), SUCCESS);
    bed.goneAfterWrites(0, row.goneAfter);
    const Bytes data(1024, 0x11);
    std::uint16_t status = 0;
    EXPECT_EQ(writei2c(0xA0, data.data(), 1024, &status, 4000), row.code);
    bed.unplug(0);
    std::uint8_t answer = 0;
    EXPECT_EQ(chkslvaddr(0xA0, &answer, 300), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(closedevice(), 0);
    EXPECT_EQ(currentdeviceindex(), -1);
    EXPECT_EQ(enumdevices(), 0);
  }
}

// A write the board does not take fails in the kernel after 5 s with ETIMEDOUT: a write time-out,
// not a failed write.
TEST_F(HidrawTransfer, KernelWriteTimeOutIsAWriteTimeOut) {
  openBoard();
  bed_.failWritesWithTimeout(0);
  EXPECT_EQ(writeRecorder(Bytes{1, 2, 3}), ERR_USB_WRITE_TIMEOUT);
}

// Reports shorter than the input report ahead of the reply are dropped; the reply still counts.
TEST_F(HidrawTransfer, ShortReportsAheadOfTheReplyAreDropped) {
  openBoard();
  for (std::size_t bytes : {1u, 5u, 63u}) {
    SCOPED_TRACE(bytes);
    bed_.prefixShortReport(0, bytes);
    Bytes data(100, 0);
    std::uint16_t got = 100;
    std::uint16_t status = 0;
    ASSERT_EQ(readi2c(kRecorder, data.data(), &got, &status, kTimeout), SUCCESS);
    EXPECT_EQ(data, pattern(100));
  }
}

// The node went between the listing and the open: the open fails with its write handle's code.
TEST_F(HidrawTransfer, NodeGoneBetweenListingAndOpen) {
  bed_.addBoard(0, BoardTree{});
  ASSERT_EQ(enumdevices(), 1);
  bed_.unplug(0);
  EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(currentdeviceindex(), -1);
}

// One board, one owner: while another open file (another process's write handle) holds the
// node's flock, the open fails at once with ERR_CREATE_WR_HANDLE and the holder is named; the
// board opens once the lock is gone.
TEST_F(HidrawTransfer, ANodeHeldByAnotherOpenerIsRefused) {
  const std::string node = bed_.addBoard(0, BoardTree{});
  ASSERT_EQ(enumdevices(), 1);
  {
    const kav::UniqueFd other(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(other);
    ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
    EXPECT_EQ(currentdeviceindex(), -1);
    EXPECT_EQ(getboardholder(0), ::getpid());
  }
  EXPECT_EQ(getboardholder(0), 0);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  std::uint8_t status = 0;
  std::int32_t x = -1;
  EXPECT_EQ(getxtarget(0, &status, &x, kTimeout), SUCCESS);
}

}  // namespace
}  // namespace kav::test
