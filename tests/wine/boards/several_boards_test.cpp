// Several boards in one process through the real Kavrilo.dll: three boards of their own and the
// process's connection, a thread each, every value tagged with its board; each connection's
// named events carry its own slot; KavriloHelpers.dll's helpers act on the calling thread's
// current board.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "doubles/fake_devices.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "simhost/pipe_simulated_board.h"

namespace {

constexpr std::uint32_t T = 2000;
constexpr std::size_t kBoards = 4;  // board 0 is the process's connection
constexpr int kRounds = 60;

constexpr std::int32_t tag(std::size_t board, int round) {
  return static_cast<std::int32_t>(board) * 100000 + round;
}

// Whether the event of this prefix and slot exists (held open by a connection of some process).
bool eventExists(const char* prefix, int slot) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%04X", prefix, static_cast<unsigned>(slot));
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (event == nullptr) return false;
  CloseHandle(event);
  return true;
}

class SeveralBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<kav::test::FakeDevice> devices;
    for (std::size_t b = 0; b < kBoards; ++b) {
      kav::test::PipeBoardOptions options;
      options.identity.serial = serialOf(b);
      options.manualClock = true;
      boards_.push_back(std::make_unique<kav::test::PipeSimulatedBoard>(options));
      devices.push_back(boards_.back()->fakeDevice());
    }
    kav::test::useFakeDevices(devices);
    ASSERT_EQ(enumdevices(), static_cast<std::int32_t>(kBoards));
  }
  void TearDown() override {
    kavrilo_use_board(nullptr);
    for (kavrilo_board* board : own_) kavrilo_board_close(board);
    closedevice();
    boards_.clear();
  }

  static std::string serialOf(std::size_t board) {
    return "BRD" + std::to_string(board) + "-" + std::to_string(GetCurrentProcessId());
  }

  std::vector<std::unique_ptr<kav::test::PipeSimulatedBoard>> boards_;
  std::vector<kavrilo_board*> own_;
};

TEST_F(SeveralBoards, EachThreadDrivesItsOwnBoardAndTheHelpersFollowIt) {
  ASSERT_EQ(opendevicebyserial(serialOf(0).c_str()), SUCCESS);
  for (std::size_t b = 1; b < kBoards; ++b) {
    kavrilo_board* board = nullptr;
    ASSERT_EQ(kavrilo_board_open(serialOf(b).c_str(), 0, &board), SUCCESS) << b;
    own_.push_back(board);
  }
  // Four connections, four slots (this test runs alone in the prefix): none shares its events.
  for (int slot = 0; slot < static_cast<int>(kBoards); ++slot) {
    EXPECT_TRUE(eventExists("SyncThreadToIOEventDromvel_", slot)) << slot;
    EXPECT_TRUE(eventExists("WrEventDromvel_", slot)) << slot;
  }

  std::vector<std::vector<std::string>> failures(kBoards);
  std::vector<std::thread> threads;
  for (std::size_t b = 0; b < kBoards; ++b) {
    threads.emplace_back([&, b] {
      if (b > 0) kavrilo_use_board(own_[b - 1]);
      auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures[b].push_back(what);
      };
      for (int i = 0; i < kRounds; ++i) {
        const auto motor = static_cast<std::uint8_t>(i % 3);
        std::uint8_t status = 0;
        std::int32_t back = -1;
        const std::string round = "round " + std::to_string(i);
        check(setxtarget(motor, tag(b, i), &status, T) == SUCCESS, round + " setxtarget");
        check(getxtarget(motor, &status, &back, T) == SUCCESS && back == tag(b, i),
              round + " read " + std::to_string(back));
        KavriloMotorState state{};
        check(kavrilo_motor_state(motor, &state, T) == SUCCESS && state.target == tag(b, i),
              round + " helper read " + std::to_string(state.target));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t b = 0; b < kBoards; ++b) {
    SCOPED_TRACE(serialOf(b));
    for (const std::string& failure : failures[b]) ADD_FAILURE() << failure;
    const int last = kRounds - 1;
    EXPECT_EQ(boards_[b]->withBoard([&](kav::sim::Board& board) {
      return board.chip().readMotorRegister(last % 3, kav::sim::MotorRegister::XTarget);
    }),
              static_cast<std::uint32_t>(tag(b, last)));
  }

  // A closed board's connection is gone with its events; the others stay.
  ASSERT_EQ(kavrilo_board_close(own_.back()), SUCCESS);
  own_.pop_back();
  EXPECT_FALSE(eventExists("SyncThreadToIOEventDromvel_", static_cast<int>(kBoards) - 1));
  EXPECT_TRUE(eventExists("SyncThreadToIOEventDromvel_", 0));
}

// Opening and closing a board of its own many times, a command on each, beside the process's
// connection: the process keeps the handles and threads it had, and the slot goes back each time.
TEST_F(SeveralBoards, OpeningAndClosingManyTimesKeepsNoHandle) {
  ASSERT_EQ(opendevicebyserial(serialOf(0).c_str()), SUCCESS);
  auto cycle = [&](int i) {
    kavrilo_board* board = nullptr;
    if (kavrilo_board_open(serialOf(1).c_str(), 0, &board) != SUCCESS) return false;
    kavrilo_use_board(board);
    std::uint8_t status = 0;
    const bool sent = setxtarget(0, i, &status, T) == SUCCESS;
    kavrilo_use_board(nullptr);
    return kavrilo_board_close(board) == SUCCESS && sent;
  };
  ASSERT_TRUE(cycle(0));  // what the first open makes for good
  DWORD before = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  constexpr int kCycles = 1000;
  for (int i = 1; i <= kCycles; ++i) ASSERT_TRUE(cycle(i)) << i;
  DWORD after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(eventExists("SyncThreadToIOEventDromvel_", 1));
  EXPECT_EQ(boards_[1]->withBoard([](kav::sim::Board& board) {
    return board.chip().readMotorRegister(0, kav::sim::MotorRegister::XTarget);
  }),
            static_cast<std::uint32_t>(kCycles));
}

}  // namespace
