// The in-process host: published entries, sessions, broadcast of replies, faults, vanishing.
#include "host/simulated_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "host/sim_client.h"

namespace kav::sim {
namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class HostTest : public ::testing::Test {
 protected:
  HostOptions options() {
    HostOptions o;
    o.runDirectory = dir.path();
    o.manualClock = true;
    o.identity.serial = "TEST-1";
    return o;
  }
  TemporaryRunDirectory dir;
};

TEST_F(HostTest, PublishesInfoAndSocketAndRemovesThemOnStop) {
  std::string socketPath;
  std::string infoPath;
  {
    SimulatedBoard board(options());
    socketPath = board.devicePath();
    infoPath = board.infoPath();
    EXPECT_EQ(socketPath, dir.path() + "/TEST-1.board");
    EXPECT_TRUE(exists(socketPath));
    std::ifstream info(infoPath);
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_EQ(text.str(),
              "vendor_id=0x1209\nproduct_id=0x0001\nrelease=0x0102\nmanufacturer=Kavrilo\n"
              "product=Kavrilo simulated stepper controller\nserial=TEST-1\nlanguage_ids=0x0409\n"
              "input_report_length=65\n");
  }
  EXPECT_FALSE(exists(socketPath));
  EXPECT_FALSE(exists(infoPath));
}

TEST_F(HostTest, RefusesBadSerialsAndASecondBoardWithTheSameSerial) {
  for (const char* serial : {"", "a/b", "..", "sp ace"}) {
    HostOptions o = options();
    o.identity.serial = serial;
    EXPECT_THROW(SimulatedBoard board(o), std::runtime_error) << serial;
  }
  SimulatedBoard first(options());
  EXPECT_THROW(SimulatedBoard second(options()), std::runtime_error);
  HostOptions other = options();
  other.identity.serial = "TEST-2";
  SimulatedBoard second(other);
  EXPECT_NE(second.devicePath(), first.devicePath());
}

TEST_F(HostTest, ReplacesTheStaleEntriesOfAKilledSimulator) {
  std::ofstream(dir.path() + "/TEST-1.board") << "stale";
  std::ofstream(dir.path() + "/TEST-1.info") << "serial=old\n";
  SimulatedBoard board(options());
  SimClient client(board.devicePath());
  EXPECT_EQ(client.exchange({0x99}), (std::vector<std::uint8_t>{0xFF, 0xFA}));
}

TEST_F(HostTest, EveryReplyReachesEverySession) {
  SimulatedBoard board(options());
  SimClient writer(board.devicePath());
  SimClient reader(board.devicePath());
  ASSERT_TRUE(writer.sendMessage({0x72, 0x07}));
  const auto expectedReply = std::vector<std::uint8_t>{0x72, 0x07, 0x15, 0x00, 0x01, 0x5E};  // v_max 350
  EXPECT_EQ(reader.receiveReply(5000), expectedReply);
  EXPECT_EQ(writer.receiveReply(5000), expectedReply);
}

TEST_F(HostTest, FaultPlanDropsDuplicatesAndGarblesReplies) {
  SimulatedBoard board(options());
  SimClient client(board.devicePath());
  FaultPlan plan;
  plan.dropReplies = 1;
  plan.duplicateReplies = 1;
  plan.garbageReplies = 1;
  board.setFaults(plan);
  ASSERT_TRUE(client.sendMessage({0x01}));  // dropped
  ASSERT_TRUE(client.sendMessage({0x02}));  // garbage first, then twice
  const auto shortPacket = client.receivePacket(5000);
  ASSERT_TRUE(shortPacket);
  EXPECT_LT(shortPacket->size(), kReportSize);
  const auto badLength = client.receivePacket(5000);
  ASSERT_TRUE(badLength);
  EXPECT_EQ(badLength->size(), kReportSize);
  EXPECT_GT((*badLength)[2], kChunkPayload);
  EXPECT_EQ(client.receiveReply(5000), (std::vector<std::uint8_t>{0xFF, 0xFA}));
  EXPECT_EQ(client.receiveReply(5000), (std::vector<std::uint8_t>{0xFF, 0xFA}));
  EXPECT_EQ(client.exchange({0x03}), (std::vector<std::uint8_t>{0xFF, 0xFA}));
  const FaultPlan left = board.faults();
  EXPECT_EQ(left.dropReplies + left.duplicateReplies + left.garbageReplies, 0u);
}

TEST_F(HostTest, VanishingClosesSessionsAndRemovesTheEntries) {
  SimulatedBoard board(options());
  SimClient client(board.devicePath());
  ASSERT_TRUE(client.exchange({0x72, 0x01}));
  board.vanish();
  EXPECT_TRUE(client.closedByBoard(5000));
  EXPECT_FALSE(exists(board.devicePath()));
  EXPECT_FALSE(exists(board.infoPath()));
  EXPECT_THROW(SimClient late(board.devicePath()), std::runtime_error);
}

}  // namespace
}  // namespace kav::sim
