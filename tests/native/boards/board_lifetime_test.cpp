// A board of its own from open to close: the registry slot it takes and gives back, what a
// thread sees of a board that was closed, the refusals, the opens and closes on a board, and
// many opens and closes leaving no thread, descriptor or slot behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "boards_fixture.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace {

using kav::sim::MotorRegister;
using kav::test::OpenBoard;

constexpr std::uint32_t T = 2000;

using Lifetime = kav::test::BoardsFixture;

// The entries of a /proc directory of this process (its threads, its descriptors).
std::size_t entriesOf(const char* path) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(path)) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

// What `count` gives once it has come down to `atMost` (a thread that ended leaves its /proc
// entry a moment later, a simulated board sees a session close when its thread next looks), or
// after 2 s.
template <class Count>
auto settled(Count count, decltype(count()) atMost) {
  auto seen = count();
  for (int i = 0; i < 200 && seen > atMost; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = count();
  }
  return seen;
}

// Each board of its own takes the first free slot and gives it back at its close; the
// process's connection keeps its one slot as before, whichever boards come and go beside it.
TEST_F(Lifetime, EachBoardHoldsTheFirstFreeSlotUntilItIsClosed) {
  startBoards(3);
  EXPECT_EQ(takenSlots(), std::vector<int>{});
  {
    const OpenBoard first(serialOf(0));
    ASSERT_EQ(first.result(), SUCCESS);
    EXPECT_EQ(takenSlots(), std::vector<int>({0}));
    ASSERT_EQ(opendevicebyserial(serialOf(1).c_str()), SUCCESS);  // the process's: slot 1
    EXPECT_EQ(kav::transport::appSlot(), 1);
    {
      const OpenBoard third(serialOf(2));
      ASSERT_EQ(third.result(), SUCCESS);
      EXPECT_EQ(takenSlots(), std::vector<int>({0, 1, 2}));
    }
    EXPECT_EQ(takenSlots(), std::vector<int>({0, 1}));
  }
  EXPECT_EQ(takenSlots(), std::vector<int>({1}));
  const OpenBoard again(serialOf(0));  // the first free slot again
  ASSERT_EQ(again.result(), SUCCESS);
  EXPECT_EQ(takenSlots(), std::vector<int>({0, 1}));
  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(takenSlots(), std::vector<int>({0, 1})) << "a closed connection keeps its slot";
}

// A failed open takes no slot and leaves nothing open; the process's connection is untouched.
TEST_F(Lifetime, RefusedOpensLeaveNothingBehind) {
  startBoards(2);
  ASSERT_EQ(opendevicebyserial(serialOf(0).c_str()), SUCCESS);
  kavrilo_board* board = reinterpret_cast<kavrilo_board*>(this);  // must stay as it is
  const kavrilo_board* untouched = board;
  // clang-format off
  const struct { const char* serial; std::int32_t index; std::int32_t code; } table[] = {
      {"NO SUCH BOARD", 0, ERR_SERIAL_NUM_NOT_FOUND},
      {nullptr,         2, ERR_DEVICE_INDEX_OUT_OF_RANGE},
      {nullptr,        -1, ERR_DEVICE_INDEX_OUT_OF_RANGE},
      {"BOARDS0",       0, ERR_CREATE_WR_HANDLE},  // the process's connection has it open
  };
  // clang-format on
  for (const auto& row : table) {
    SCOPED_TRACE(row.serial ? row.serial : "by index");
    EXPECT_EQ(kavrilo_board_open(row.serial, row.index, &board), row.code);
    EXPECT_EQ(board, untouched);
  }
  EXPECT_EQ(kavrilo_board_open(serialOf(1).c_str(), 0, nullptr), KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(takenSlots(), std::vector<int>({0}));
  EXPECT_EQ(currentdeviceindex(), listIndexOf(serialOf(0)));
  std::uint8_t status = 0;
  EXPECT_EQ(setxtarget(0, 77, &status, T), SUCCESS);
  EXPECT_EQ(boardRegister(0, 0, MotorRegister::XTarget), 77u);

  // And the other way round: the process's connection cannot open a board of its own's board.
  const OpenBoard own(serialOf(1));
  ASSERT_EQ(own.result(), SUCCESS);
  EXPECT_EQ(opendevicebyserial(serialOf(1).c_str()), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(currentdeviceindex(), -1);
}

// On a board of its own, the connection exports act on that board: its index, its close and
// reopen (keeping its slot), an open of another listed board in its place.
TEST_F(Lifetime, TheConnectionExportsActOnTheCurrentBoard) {
  startBoards(2);
  const OpenBoard own(serialOf(0));
  ASSERT_EQ(own.result(), SUCCESS);
  const std::int32_t first = listIndexOf(serialOf(0));
  const std::int32_t second = listIndexOf(serialOf(1));
  EXPECT_EQ(kavrilo_use_board(own.get()), nullptr);
  EXPECT_EQ(currentdeviceindex(), first);
  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(currentdeviceindex(), -1);
  std::uint8_t status = 0;
  EXPECT_EQ(setxtarget(0, 1, &status, T), ERR_INVALID_WR_HANDLE);
  ASSERT_EQ(opendevicebyindex(second), SUCCESS);
  EXPECT_EQ(currentdeviceindex(), second);
  EXPECT_EQ(setxtarget(2, 4321, &status, T), SUCCESS);
  EXPECT_EQ(boardRegister(1, 2, MotorRegister::XTarget), 4321u);
  EXPECT_EQ(takenSlots(), std::vector<int>({0}));

  EXPECT_EQ(kavrilo_use_board(nullptr), own.get());
  EXPECT_EQ(currentdeviceindex(), -1) << "the process's connection is not open";
  EXPECT_EQ(setxtarget(2, 1, &status, T), ERR_INVALID_WR_HANDLE);
}

// A closed board stays its threads' current board: nothing is open on it, its opens open
// nothing, and no command reaches another board. Closing it again, or a board never opened,
// is refused.
TEST_F(Lifetime, AClosedBoardActsAsABoardWithNothingOpen) {
  startBoards(2);
  ASSERT_EQ(opendevicebyserial(serialOf(1).c_str()), SUCCESS);
  kavrilo_board* board = nullptr;
  ASSERT_EQ(kavrilo_board_open(serialOf(0).c_str(), 0, &board), SUCCESS);
  kavrilo_use_board(board);
  std::thread other([board] {
    kavrilo_use_board(board);
    EXPECT_EQ(kavrilo_board_close(board), SUCCESS);
  });
  other.join();
  std::uint8_t status = 0;
  std::int32_t x = 5;
  EXPECT_EQ(getxtarget(0, &status, &x, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(currentdeviceindex(), -1);
  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(opendevicebyindex(0), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(opendevicebyserial(serialOf(0).c_str()), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_board_close(board), KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kavrilo_board_close(nullptr), KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kavrilo_board_close(reinterpret_cast<kavrilo_board*>(&x)),
            KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(takenSlots(), std::vector<int>({0})) << "only the process's connection's";

  // A new board, even at the closed one's address, is not the closed one.
  const OpenBoard next(serialOf(0));
  ASSERT_EQ(next.result(), SUCCESS);
  EXPECT_EQ(getxtarget(0, &status, &x, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_use_board(next.get()), board);
  EXPECT_EQ(getxtarget(0, &status, &x, T), SUCCESS);

  // The list is the process's, whichever board is current.
  EXPECT_EQ(enumdevices(), 2);
  EXPECT_STREQ(getserialnumber(listIndexOf(serialOf(1))), serialOf(1).c_str());
}

// Opening and closing a board of its own 10,000 times (KAVRILO_BOARD_CYCLES changes the
// count), a command on each, beside a board that stays open: afterwards the process has the
// threads and descriptors it had before, the registry only the open board's slot, and the
// simulated board no session left.
TEST_F(Lifetime, OpeningAndClosingManyTimesLeavesNothingBehind) {
  startBoards(2);
  const OpenBoard stays(serialOf(1));
  ASSERT_EQ(stays.result(), SUCCESS);
  const char* given = std::getenv("KAVRILO_BOARD_CYCLES");
  const int cycles = given ? std::atoi(given) : 10000;
  {  // once before the count: what the first open makes for good (the reader's report buffer)
    const OpenBoard warm(serialOf(0));
    ASSERT_EQ(warm.result(), SUCCESS);
  }
  ASSERT_EQ(settled([&] { return boards_[0]->sessionCount(); }, std::size_t{0}), 0u);
  const std::size_t threads = entriesOf("/proc/self/task");
  const std::size_t fds = entriesOf("/proc/self/fd");
  for (int i = 0; i < cycles; ++i) {
    kavrilo_board* board = nullptr;
    ASSERT_EQ(kavrilo_board_open(serialOf(0).c_str(), 0, &board), SUCCESS) << i;
    kavrilo_use_board(board);
    std::uint8_t status = 0;
    ASSERT_EQ(setxtarget(0, i, &status, T), SUCCESS) << i;
    kavrilo_use_board(nullptr);
    ASSERT_EQ(kavrilo_board_close(board), SUCCESS) << i;
  }
  EXPECT_EQ(boardRegister(0, 0, MotorRegister::XTarget), static_cast<std::uint32_t>(cycles - 1));
  EXPECT_LE(settled([] { return entriesOf("/proc/self/task"); }, threads), threads);
  EXPECT_LE(settled([] { return entriesOf("/proc/self/fd"); }, fds), fds);
  EXPECT_EQ(takenSlots(), std::vector<int>({0}));
  EXPECT_EQ(settled([&] { return boards_[0]->sessionCount(); }, std::size_t{0}), 0u);
}

}  // namespace
