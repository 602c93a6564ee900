// Several boards driven from one process at once, one thread per board: every value a thread
// writes is tagged with its board, so a reply that crossed over to another board's thread, or a
// write that went to another board, shows; the process's connection beside them, and two
// threads sharing one board, as without boards of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boards_fixture.h"
#include "forwarding_platform.h"
#include "kavrilo.h"

namespace {

using kav::sim::MotorRegister;
using kav::test::OpenBoard;

constexpr std::uint32_t T = 2000;
constexpr int kCallsPerThread = 150;

// The value a thread writes on round `i` to board `board`: unique to both.
constexpr std::int32_t tag(std::size_t board, int i) {
  return static_cast<std::int32_t>(board) * 100000 + i;
}

// What one thread saw: the calls that failed or read back another value than it wrote.
struct Seen {
  std::vector<std::string> failures;
  void check(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
};

// On the calling thread's current board: every round writes a tagged target to a motor and
// reads it back, with the tag's velocity through the board's own divisors, then the list index.
void driveCurrentBoard(std::size_t board, std::int32_t listIndex, Seen& seen) {
  for (int i = 0; i < kCallsPerThread; ++i) {
    const std::uint8_t motor = static_cast<std::uint8_t>(i % 3);
    std::uint8_t status = 0;
    std::int32_t back = -1;
    const std::int32_t value = tag(board, i);
    const std::string round = "board " + std::to_string(board) + " round " + std::to_string(i);
    seen.check(setxtarget(motor, value, &status, T) == SUCCESS, round + ": setxtarget");
    seen.check(getxtarget(motor, &status, &back, T) == SUCCESS, round + ": getxtarget");
    seen.check(back == value, round + ": read " + std::to_string(back));
    seen.check(currentdeviceindex() == listIndex, round + ": currentdeviceindex");
  }
}

class SeveralBoards : public kav::test::BoardsFixture,
                      public ::testing::WithParamInterface<std::size_t> {};
using OneProcess = kav::test::BoardsFixture;

// Each board its own thread; board 0 is the process's connection, driven by a thread that never
// chooses a board, the others boards of their own. Each board's divisors differ (setglobalparam
// on its thread), so a command converted with another board's divisors shows in the register.
TEST_P(SeveralBoards, EachThreadDrivesItsOwnBoard) {
  const std::size_t count = GetParam();
  startBoards(count);
  ASSERT_EQ(opendevicebyserial(serialOf(0).c_str()), SUCCESS);
  std::vector<std::unique_ptr<OpenBoard>> own;
  for (std::size_t b = 1; b < count; ++b) {
    own.push_back(std::make_unique<OpenBoard>(serialOf(b)));
    ASSERT_EQ(own.back()->result(), SUCCESS) << serialOf(b);
  }

  std::vector<Seen> seen(count);
  std::vector<std::int32_t> index(count);
  for (std::size_t b = 0; b < count; ++b) index[b] = listIndexOf(serialOf(b));
  std::vector<std::uint32_t> clock(count);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (std::size_t b = 0; b < count; ++b) {
    clock[b] = 12000000 + static_cast<std::uint32_t>(b) * 1000000;
    threads.emplace_back([&, b] {
      if (b > 0) {
        EXPECT_EQ(kavrilo_use_board(own[b - 1]->get()), nullptr);
      }
      setglobalparam(clock[b], 5, 5, 0.05f);
      ++ready;
      while (ready.load() < static_cast<int>(count)) std::this_thread::yield();
      driveCurrentBoard(b, index[b], seen[b]);
      std::uint8_t status = 0;
      seen[b].check(setvmax(1, 1000, &status, T) == SUCCESS, "setvmax");
    });
  }
  for (std::thread& t : threads) t.join();

  for (std::size_t b = 0; b < count; ++b) {
    SCOPED_TRACE(serialOf(b));
    for (const std::string& failure : seen[b].failures) ADD_FAILURE() << failure;
    const int last = kCallsPerThread - 1;
    EXPECT_EQ(boardRegister(b, last % 3, MotorRegister::XTarget),
              static_cast<std::uint32_t>(tag(b, last)) & 0xFFFFFF);
    EXPECT_EQ(boardRegister(b, 1, MotorRegister::VMax),
              static_cast<std::uint32_t>(vmax_calc(1000, clock[b], 5)) & 0x7FF);
  }
  // The process's connection and its divisors are board 0's, as a thread that never chose a
  // board sees them.
  EXPECT_EQ(currentdeviceindex(), index[0]);
}

INSTANTIATE_TEST_SUITE_P(Boards, SeveralBoards, ::testing::Values(2, 3, 8));

// Two threads on one board of their own are served in turn, each with its own replies, as two
// threads on the process's connection are.
TEST_F(OneProcess, TwoThreadsShareOneBoard) {
  startBoards(1);
  const OpenBoard board(serialOf(0));
  ASSERT_EQ(board.result(), SUCCESS);
  std::vector<Seen> seen(2);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      kavrilo_use_board(board.get());
      for (int i = 0; i < kCallsPerThread; ++i) {
        const auto motor = static_cast<std::uint8_t>(t);  // each thread its motor
        std::uint8_t status = 0;
        std::int32_t back = -1;
        const std::int32_t value = tag(t + 1, i);
        seen[t].check(setxtarget(motor, value, &status, T) == SUCCESS, "setxtarget");
        seen[t].check(getxtarget(motor, &status, &back, T) == SUCCESS, "getxtarget");
        seen[t].check(back == value, "thread " + std::to_string(t) + " read " +
                                         std::to_string(back) + " for " + std::to_string(value));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Seen& s : seen)
    for (const std::string& failure : s.failures) ADD_FAILURE() << failure;
  EXPECT_EQ(boardRegister(0, 1, MotorRegister::XTarget),
            static_cast<std::uint32_t>(tag(2, kCallsPerThread - 1)));
}

// Unplugging one of three boards in the middle of its commands: from then on its commands fail
// with ERR_DEVICE_NOT_CONNECTED (the one in flight may time out waiting for its reply), and the
// other two boards' threads, which go on well past it, never see a failure.
TEST_F(OneProcess, UnpluggingOneOfThreeBoardsLeavesTheOthersAlone) {
  startBoards(3);
  std::vector<std::unique_ptr<OpenBoard>> own;
  for (std::size_t b = 0; b < 3; ++b) {
    own.push_back(std::make_unique<OpenBoard>(serialOf(b)));
    ASSERT_EQ(own.back()->result(), SUCCESS);
  }
  std::vector<std::int32_t> index(3);
  for (std::size_t b = 0; b < 3; ++b) index[b] = listIndexOf(serialOf(b));
  constexpr std::size_t kUnplugged = 1;
  std::atomic<bool> unplugging{false};  // from just before the board goes
  std::atomic<bool> unplugged{false};   // from once it has gone
  std::atomic<int> unpluggedBoardCalls{0};
  std::vector<Seen> seen(3);
  std::vector<std::int32_t> afterUnplug;  // the unplugged board's results once it has gone
  std::vector<std::thread> threads;
  for (std::size_t b = 0; b < 3; ++b) {
    threads.emplace_back([&, b] {
      kavrilo_use_board(own[b]->get());
      if (b == kUnplugged) {
        // A long write (many reports) keeps a command in flight for most of the time; the
        // board answers it (the EEPROM there takes no 1000 bytes: ERR_WRI2C_FAILED).
        std::vector<std::uint8_t> data(1000, 0x5A);
        std::uint16_t i2cStatus = 0;
        for (int i = 0; i < 400 && afterUnplug.size() < 5; ++i) {
          const std::int32_t result = writei2c(
              0x50, data.data(), static_cast<std::uint16_t>(data.size()), &i2cStatus, T / 4);
          ++unpluggedBoardCalls;
          if (unplugged.load()) {
            afterUnplug.push_back(result);
          } else {
            seen[b].check(result == ERR_WRI2C_FAILED || unplugging.load(),
                          std::string("before the unplug: ") + geterrorstring(result));
          }
        }
        return;
      }
      for (int round = 0; round < 3 || !unplugged.load(); ++round)
        driveCurrentBoard(b, index[b], seen[b]);
      driveCurrentBoard(b, index[b], seen[b]);  // well after it
    });
  }
  while (unpluggedBoardCalls.load() < 3) std::this_thread::yield();
  unplugging = true;
  boards_[kUnplugged]->vanish();
  unplugged = true;
  for (std::thread& t : threads) t.join();

  for (const Seen& s : seen)
    for (const std::string& failure : s.failures) ADD_FAILURE() << failure;
  ASSERT_FALSE(afterUnplug.empty());
  for (std::size_t i = 0; i < afterUnplug.size(); ++i) {
    const bool inFlight = i == 0 && afterUnplug[i] == ERR_USB_READ_TIMEOUT;
    EXPECT_TRUE(afterUnplug[i] == ERR_DEVICE_NOT_CONNECTED || inFlight)
        << i << ": " << geterrorstring(afterUnplug[i]);
  }
  EXPECT_EQ(afterUnplug.back(), ERR_DEVICE_NOT_CONNECTED);
}

// A board whose reply is late holds up only its own threads: while a command waits for it, the
// commands of another board, each allowed less time than that wait, all get their replies (a
// command that waited for a lock held by the late one would give ERR_USB_WRITE_TIMEOUT), and
// the board list can be read.
TEST_F(OneProcess, ALateBoardHoldsUpOnlyItsOwnThreads) {
  startBoards(3);
  kav::sim::FaultPlan late;
  late.replyDelayMs = 1500;
  boards_[0]->setFaults(late);  // each round its own late board: a late reply of the first round
  boards_[2]->setFaults(late);  // would answer the next request sent to its board
  for (const bool lateIsTheProcesssConnection : {true, false}) {
    SCOPED_TRACE(lateIsTheProcesssConnection ? "late: the process's connection"
                                             : "late: a board of its own");
    ASSERT_EQ(opendevicebyserial(serialOf(lateIsTheProcesssConnection ? 0 : 1).c_str()), SUCCESS);
    const OpenBoard own(serialOf(lateIsTheProcesssConnection ? 1 : 2));
    ASSERT_EQ(own.result(), SUCCESS);
    kavrilo_board* const lateBoard = lateIsTheProcesssConnection ? nullptr : own.get();
    kavrilo_board* const promptBoard = lateIsTheProcesssConnection ? own.get() : nullptr;

    std::atomic<bool> waiting{false};
    std::int32_t lateResult = -1;
    std::thread lateThread([&] {
      kavrilo_use_board(lateBoard);
      std::uint8_t status = 0;
      std::int32_t x = 0;
      waiting = true;
      lateResult = getxtarget(0, &status, &x, 1000);
    });
    while (!waiting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its request is out
    kavrilo_use_board(promptBoard);
    for (int i = 0; i < 5; ++i) {
      std::uint8_t status = 0;
      EXPECT_EQ(setxtarget(1, tag(1, i), &status, 200), SUCCESS) << i;
      EXPECT_EQ(enumdevices(), 3);
    }
    kavrilo_use_board(nullptr);
    lateThread.join();
    EXPECT_EQ(lateResult, ERR_USB_READ_TIMEOUT);
    EXPECT_EQ(closedevice(), 0);
  }
}

// A platform whose report write (the wait inside which a client's completion routines run on
// Windows) runs `nested` once, on the calling thread, before it writes.
class CompletionRoutinePlatform : public kav::test::ForwardingPlatform {
 public:
  std::function<void()> nested;
  kav::platform::WriteOutcome writeReport(FileHandle file, EventHandle event,
                                          const std::uint8_t* report, std::uint32_t length,
                                          std::uint32_t timeout) override {
    if (nested) std::exchange(nested, nullptr)();
    return os.writeReport(file, event, report, length, timeout);
  }
};

// Calls made from inside a call on a board of its own, on the same thread, are refused at once
// instead of waiting for the board the thread itself holds; the outer call goes on unharmed.
TEST_F(OneProcess, CallsFromInsideACallOnABoardAreRefused) {
  startBoards(2);
  CompletionRoutinePlatform platform;
  kav::platform::usePlatform(&platform);
  kavrilo_board* board = nullptr;
  ASSERT_EQ(kavrilo_board_open(serialOf(0).c_str(), 0, &board), SUCCESS);
  kavrilo_use_board(board);
  struct Nested {
    std::int32_t command = -1, open = -1, close = -1, count = -1, index = -2, boardOpen = -1;
    std::int32_t boardClose = -1;
  } nested;
  platform.nested = [&] {
    std::uint8_t status = 0;
    kavrilo_board* other = nullptr;
    nested.command = setxtarget(0, 5, &status, T);
    nested.open = opendevicebyindex(0);
    nested.close = closedevice();
    nested.count = enumdevices();
    nested.index = currentdeviceindex();
    nested.boardOpen = kavrilo_board_open(serialOf(1).c_str(), 0, &other);
    nested.boardClose = kavrilo_board_close(board);
  };
  std::uint8_t status = 0;
  EXPECT_EQ(setxtarget(2, 1234, &status, T), SUCCESS);
  EXPECT_FALSE(platform.nested) << "the nested calls did not run";
  EXPECT_EQ(nested.command, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.open, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.close, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.count, 0);
  EXPECT_EQ(nested.index, -1);
  EXPECT_EQ(nested.boardOpen, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.boardClose, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(boardRegister(0, 2, MotorRegister::XTarget), 1234u);
  EXPECT_EQ(boardRegister(0, 0, MotorRegister::XTarget), 0u);
  EXPECT_EQ(currentdeviceindex(), listIndexOf(serialOf(0)));
  kavrilo_use_board(nullptr);
  EXPECT_EQ(kavrilo_board_close(board), SUCCESS);  // while the platform that made its handles is
  kav::platform::usePlatform(nullptr);             // still there
}

}  // namespace
