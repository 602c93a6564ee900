// The in-process host: published entries, sessions, broadcast of replies, faults, vanishing.
#include "host/simulated_board.h"
#include "run_directory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "host/sim_client.h"

namespace kav::sim {
namespace {

using test::TemporaryRunDirectory;

// stat succeeds for sockets and regular files alike, so the same check serves both published
// entries.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class HostTest : public ::testing::Test {
 protected:
  // With the manual clock, board time does not follow real time, which keeps the tests independent
  // of machine speed. Tests that need something else change the returned copy.
  HostOptions options() {
    HostOptions o;
    o.runDirectory = dir.path();
    o.manualClock = true;
    o.identity.serial = "TEST-1";
    return o;
  }
  // As a fixture member the directory outlives the boards and clients a test creates as locals, so
  // it is still there when they are torn down.
  TemporaryRunDirectory dir;
};

TEST_F(HostTest, PublishesInfoAndSocketAndRemovesThemOnStop) {
  // Both paths are copied out of the board because they are checked again after the inner block
  // has destroyed it.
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
    // The whole text is compared, so the order of the keys and the final newline count as well as
    // the values.
    EXPECT_EQ(text.str(),
              "vendor_id=0x1209\nproduct_id=0x0001\nrelease=0x0102\nmanufacturer=Kavrilo\n"
              "product=Kavrilo simulated stepper controller\nserial=TEST-1\nlanguage_ids=0x0409\n"
              "input_report_length=65\n");
  }
  EXPECT_FALSE(exists(socketPath));
  EXPECT_FALSE(exists(infoPath));
}

TEST_F(HostTest, RefusesBadSerialsAndASecondBoardWithTheSameSerial) {
  // The serial becomes part of a file name in the run-time directory. The cases cover an empty
  // name, a path separator, the parent directory and a space.
  for (const char* serial : {"", "a/b", "..", "sp ace"}) {
    HostOptions o = options();
    o.identity.serial = serial;
    EXPECT_THROW(SimulatedBoard board(o), std::runtime_error) << serial;
  }
  SimulatedBoard first(options());
  // The first board is still alive here, so its entries must not be taken over. A different serial
  // in the same directory is no conflict.
  EXPECT_THROW(SimulatedBoard second(options()), std::runtime_error);
  HostOptions other = options();
  other.identity.serial = "TEST-2";
  SimulatedBoard second(other);
  EXPECT_NE(second.devicePath(), first.devicePath());
}

TEST_F(HostTest, ReplacesTheStaleEntriesOfAKilledSimulator) {
  // Plain files stand in for the leftovers. Nobody listens behind them, so the constructor has to
  // replace them instead of refusing as it does for a live board; the exchange below shows that a
  // working socket took their place.
  std::ofstream(dir.path() + "/TEST-1.board") << "stale";
  std::ofstream(dir.path() + "/TEST-1.info") << "serial=old\n";
  SimulatedBoard board(options());
  SimClient client(board.devicePath());
  EXPECT_EQ(client.exchange({0x99}), (std::vector<std::uint8_t>{0xFF, 0xFA}));
}

TEST_F(HostTest, EveryReplyReachesEverySession) {
  SimulatedBoard board(options());
  // Both sessions are open before the request goes out, and only the writer sends. The reader can
  // therefore get the reply only through the broadcast.
  SimClient writer(board.devicePath());
  SimClient reader(board.devicePath());
  ASSERT_TRUE(writer.sendMessage({0x72, 0x07}));
  const auto expectedReply = std::vector<std::uint8_t>{0x72, 0x07, 0x15, 0x00, 0x01, 0x5E};  // v_max 350
  EXPECT_EQ(reader.receiveReply(5000), expectedReply);
  EXPECT_EQ(writer.receiveReply(5000), expectedReply);
}

TEST_F(HostTest, AnEmptyPacketDoesNotEndTheSession) {
  SimulatedBoard board(options());
  SimClient client(board.devicePath());
  // Reading zero bytes is also how a socket reports the end of a connection, so the host has to
  // tell an empty packet from a closed peer. The exchange afterwards shows that the session still
  // works.
  ASSERT_TRUE(client.sendPacket({}));
  EXPECT_FALSE(client.closedByBoard(100));
  EXPECT_EQ(client.exchange({0x72, 0x07}), (std::vector<std::uint8_t>{0x72, 0x07, 0x15, 0x00, 0x01, 0x5E}));
}

// CPU time of the whole process, in milliseconds.
double processCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // User and system time are added because a spinning loop of failing accept calls would spend
  // much of its time in the kernel. 1 s and 500000 µs give 1500 ms.
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// With the process out of descriptors a queued connection cannot be accepted; the host waits
// for descriptors to come back instead of spinning on the listener, then takes the session.
TEST_F(HostTest, OutOfDescriptorsTheHostWaitsInsteadOfSpinning) {
  // The board is created before the limit drops, so its own descriptors are already open and only
  // the later accept runs short.
  SimulatedBoard board(options());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<UniqueFd> spare;
  {
    rlimit tight = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one again at the end.
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The loop ends when open fails, and that failed attempt leaves an invalid entry at the back
    // of the vector.
    while (spare.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC))) {
    }
    // This removes the invalid last entry and frees nothing; the next pop_back closes a real
    // descriptor.
    spare.pop_back();
    spare.pop_back();  // one descriptor free: for the client's end, none for the host's
  }
  std::optional<SimClient> client;
  // Connecting succeeds although the host cannot accept yet, because the connection waits in the
  // listener's queue. It takes the one free descriptor.
  client.emplace(board.devicePath());
  const double before = processCpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A spinning host thread would burn close to 500 ms of CPU in this window, a waiting one almost
  // none. The limit of 250 leaves room for noise on a loaded machine.
  const double busy = processCpuMs() - before;
  // The descriptors come back before the exchange, which can only succeed once the host has
  // accepted the queued connection.
  spare.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(busy, 250.0) << "ms of CPU in 500 ms";
  EXPECT_EQ(client->exchange({0x72, 0x07}), (std::vector<std::uint8_t>{0x72, 0x07, 0x15, 0x00, 0x01, 0x5E}));
}

TEST_F(HostTest, RequestsAreReassembledPerSession) {
  SimulatedBoard board(options());
  SimClient first(board.devicePath());
  SimClient second(board.devicePath());
  std::vector<std::uint8_t> longWrite{0x57, 0xA0, 0x40, 0x00, 0x00};  // 64 bytes to the 24C02: two reports
  // The vector already holds five bytes, so resize appends 63. The 64 counted bytes are the word
  // address 0x00 followed by 63 data bytes of 0x5A.
  longWrite.resize(4 + 64, 0x5A);
  const auto reports = replyReports(longWrite);
  ASSERT_EQ(reports.size(), 2u);
  // Only half of the first session's request is sent. With one reassembly buffer for all sessions,
  // the request 0x44 would be taken as its continuation.
  ASSERT_TRUE(first.sendReport(reports[0]));
  ASSERT_TRUE(second.sendMessage({0x44}));  // a whole request from the other session in between
  EXPECT_EQ(second.receiveReply(5000), (std::vector<std::uint8_t>{0x44, 0, 0x2C, 0x01, 0x2C, 0x01}));
  // The first session also gets the reply to the other session's request and has to read it before
  // its own.
  EXPECT_EQ(first.receiveReply(5000), (std::vector<std::uint8_t>{0x44, 0, 0x2C, 0x01, 0x2C, 0x01}));
  ASSERT_TRUE(first.sendReport(reports[1]));
  EXPECT_EQ(first.receiveReply(5000), (std::vector<std::uint8_t>{0x57, 0xA0, 0x03, 0x09, 0x40, 0x00}));
}

TEST_F(HostTest, InRealTimeTheMotorsMoveWithoutRequests) {
  HostOptions o = options();
  o.manualClock = false;
  SimulatedBoard board(o);
  SimClient client(board.devicePath());
  ASSERT_TRUE(client.exchange({0x77, 0x00, 0x00, 0x00, 0xC8}));  // motor 0 to 200
  // The chip state is read directly through withBoard, without sending a request, so the motor
  // cannot owe its progress to incoming messages. Velocity 0 is required too, because position 200
  // alone does not prove that the motor has stopped.
  const auto atTarget = [&board] {
    return board.withBoard([](Board& b) { return b.chip().motor(0).xActual == 200 && b.chip().motor(0).vActual == 0; });
  };
  // About 0.4 s of board time; the deadline only guards against a board that never gets there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!atTarget() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(atTarget());
  EXPECT_EQ(client.exchange({0x72, 0x03}), (std::vector<std::uint8_t>{0x72, 0x03, 0x15, 0x00, 0x00, 0xC8}));
}

TEST_F(HostTest, FaultPlanDropsDuplicatesAndGarblesReplies) {
  SimulatedBoard board(options());
  SimClient client(board.devicePath());
  FaultPlan plan;
  // Each count is the number of replies still to be affected. A dropped reply uses up only the
  // drop count, so garbage and duplication are left for the second request.
  plan.dropReplies = 1;
  plan.duplicateReplies = 1;
  plan.garbageReplies = 1;
  board.setFaults(plan);
  ASSERT_TRUE(client.sendMessage({0x01}));  // dropped
  ASSERT_TRUE(client.sendMessage({0x02}));  // garbage first, then twice
  // Garbage comes in two forms: a packet shorter than a report, then one of full size whose length
  // byte at index 2 claims more than kChunkPayload. Both arrive ahead of the real reply.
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

TEST(ReplyDelivery, DelayAppliesToTheFirstReportOfEveryReply) {
  FaultPlan plan;
  plan.replyDelayMs = 250;
  std::vector<std::uint8_t> reply(70, 0x11);  // two reports
  // Planning the same reply twice shows that the delay stays in the plan, unlike the counted
  // faults. Only the first of the two reports waits, so a reply is late by 250 ms and not by 500.
  for (int i = 0; i < 2; ++i) {
    const auto deliveries = planDelivery(reply, plan);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].delayMs, 250u);
    EXPECT_EQ(deliveries[1].delayMs, 0u);
  }
  EXPECT_EQ(plan.replyDelayMs, 250u) << "the delay is not used up";
}

TEST_F(HostTest, VanishingClosesSessionsAndRemovesTheEntries) {
  SimulatedBoard board(options());
  SimClient client(board.devicePath());
  // A completed exchange proves that the session was established before the board vanishes;
  // otherwise the close seen below could be that of a connection never accepted.
  ASSERT_TRUE(client.exchange({0x72, 0x01}));
  board.vanish();
  EXPECT_TRUE(client.closedByBoard(5000));
  // The board object still exists after vanish(), so its paths can still be asked for although
  // nothing is there any more.
  EXPECT_FALSE(exists(board.devicePath()));
  EXPECT_FALSE(exists(board.infoPath()));
  EXPECT_THROW(SimClient late(board.devicePath()), std::runtime_error);
}

}  // namespace
}  // namespace kav::sim
