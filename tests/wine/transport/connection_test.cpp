// Opening and closing a board through the real Kavrilo.dll: the state each failing open leaves,
// reopening, and an unload with a board open; every cycle gives back its handles.
#include "common/crt_old_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/scripted_board.h"

namespace {

using kav::test::Bytes;
using kav::test::ScriptedBoard;

constexpr DWORD kWaitMs = 5000;
const Bytes kWriteReply = {0x77, 0x00, 0x5A};

// One register write ('w') through the library: the command's result.
std::int32_t registerWrite(const kav::test::KavriloLibrary& library, std::uint32_t timeout = 1000) {
  std::uint8_t status = 0;
  return KAVRILO_EXPORT_OF(library, sendtmc428)(0, 0x06, 0x00, 0x01, 0x23, &status, timeout);
}

class Connection : public testing::Test {
 protected:
  explicit Connection(DWORD openMode = PIPE_ACCESS_DUPLEX)
      : board_(kav::test::boardDevice("C1"), ScriptedBoard::answering(kWriteReply), openMode) {
    other_.serial = L"C2";
    kav::test::useFakeDevices({board_.device(), other_});
  }

  ScriptedBoard board_;
  kav::test::FakeDevice other_ = kav::test::boardDevice("C2");
  ScriptedBoard otherBoard_{other_, ScriptedBoard::answering(kWriteReply)};
  kav::test::KavriloLibrary library_;
  kav::test::DeviceExports dll_{library_};
};

TEST_F(Connection, FailingChecksLeaveTheOpenBoardOpenAndAnUnknownSerialClosesIt) {
  ASSERT_EQ(dll_.enumdevices(), 2);
  ASSERT_EQ(dll_.opendevicebyindex(1), 0);
  for (std::int32_t index : {-1, 2}) {
    EXPECT_EQ(dll_.opendevicebyindex(index), ERR_DEVICE_INDEX_OUT_OF_RANGE) << index;
    EXPECT_EQ(dll_.currentdeviceindex(), 1);
  }
  EXPECT_EQ(registerWrite(library_), 0);

  EXPECT_EQ(dll_.opendevicebyserial("c2"), ERR_SERIAL_NUM_NOT_FOUND);  // letter case counts
  EXPECT_EQ(dll_.currentdeviceindex(), -1);
  EXPECT_TRUE(otherBoard_.server().waitForNoSessions(kWaitMs));
  EXPECT_EQ(registerWrite(library_), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(dll_.closedevice(), 0);

  EXPECT_EQ(dll_.opendevicebyserial("C2"), 0);
  EXPECT_EQ(dll_.currentdeviceindex(), 1);
}

TEST_F(Connection, OpeningTheOpenBoardReopensIt) {
  ASSERT_EQ(dll_.enumdevices(), 2);
  const long flushes = kav::test::fakeHidCounters()->flushes;
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  // The read handle's input queue: 512 reports, emptied before the first read.
  EXPECT_EQ(kav::test::fakeHidCounters()->lastNumInputBuffers, 512);
  EXPECT_GT(kav::test::fakeHidCounters()->flushes, flushes);
  EXPECT_EQ(registerWrite(library_), 0);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);
  EXPECT_EQ(dll_.currentdeviceindex(), 0);
  EXPECT_TRUE(board_.server().waitForSessions(2, kWaitMs));
  EXPECT_EQ(registerWrite(library_), 0);
  const std::vector<std::uint64_t> writers = board_.reportSessions();
  ASSERT_EQ(writers.size(), 2u);
  EXPECT_NE(writers[0], writers[1]);  // a new write handle
  // A new list while the board is open: the connection and its index stay.
  EXPECT_EQ(dll_.enumdevices(), 2);
  EXPECT_EQ(dll_.currentdeviceindex(), 0);
  EXPECT_EQ(registerWrite(library_), 0);
}

TEST_F(Connection, ABoardThatCannotBeOpenedAnyMoreLeavesNothingOpen) {
  ASSERT_EQ(dll_.enumdevices(), 2);
  ASSERT_EQ(dll_.opendevicebyindex(1), 0);
  const DWORD openHandles = kav::test::handleCount();
  ASSERT_TRUE(kav::test::unplug(board_));
  EXPECT_EQ(dll_.opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(dll_.currentdeviceindex(), -1);
  EXPECT_TRUE(otherBoard_.server().waitForNoSessions(kWaitMs));  // the board open before is closed
  EXPECT_EQ(registerWrite(library_), ERR_INVALID_WR_HANDLE);
  EXPECT_LT(kav::test::handleCount(), openHandles);
  EXPECT_EQ(dll_.closedevice(), 0);
}

TEST_F(Connection, HandleCountsReturnToTheirStartAfterOpenCloseCycles) {
  ASSERT_EQ(dll_.enumdevices(), 2);
  ASSERT_EQ(dll_.opendevicebyindex(0), 0);  // the first open also takes the slot
  ASSERT_EQ(dll_.closedevice(), 0);
  const DWORD start = kav::test::handleCount();
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(dll_.opendevicebyindex(cycle % 2), 0);
    EXPECT_EQ(registerWrite(library_), 0);
    EXPECT_EQ(dll_.closedevice(), 0);
  }
  ASSERT_TRUE(kav::test::unplug(board_));
  EXPECT_EQ(dll_.opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(kav::test::handleCount(), start);
}

// Open, then unload at once: the unload closes the board without waiting out the reader's
// 5000 ms allowance (also when the reader has only just been started), and leaves the process no
// more handles than a bare load and unload does (the statically linked thread runtime of each
// DLL keeps a handle pair for the loading thread).
TEST(Unload, WithABoardOpenIsPromptAndFreesEverything) {
  ScriptedBoard board(kav::test::boardDevice("U1"), ScriptedBoard::answering(kWriteReply));
  kav::test::useFakeDevices({board.device()});
  auto cycle = [&board](bool open) {
    kav::test::KavriloLibrary library;
    const kav::test::DeviceExports dll(library);
    if (open && (dll.enumdevices() != 1 || dll.opendevicebyindex(0) != 0)) return false;
    const DWORD start = GetTickCount();
    library.unload();
    // Far below the allowance: an unload that waited it out would take 5000 ms.
    return GetTickCount() - start < 2500 && board.server().waitForNoSessions(kWaitMs);
  };
  ASSERT_TRUE(cycle(true));  // the first load also sets up what the process keeps
  DWORD before = kav::test::handleCount();
  ASSERT_TRUE(cycle(false));
  const DWORD bareLoadKeeps = kav::test::handleCount() - before;
  before = kav::test::handleCount();
  EXPECT_TRUE(cycle(true));
  EXPECT_EQ(kav::test::handleCount() - before, bareLoadKeeps);
  EXPECT_EQ(GetModuleHandleA("Kavrilo.dll"), nullptr);
  EXPECT_FALSE(kav::test::eventExists("WrEventDromvel_0000"));
}

// A board that lets the library open it only for one direction: the open falls back to a handle
// without access, succeeds, and the exchange fails on that side.
struct OneWayCase {
  const char* name;
  DWORD openMode;
  std::int32_t exchange;
};

class OneWayBoard : public testing::TestWithParam<OneWayCase> {};

TEST_P(OneWayBoard, OpensWithoutAccessAndFailsItsExchanges) {
  ScriptedBoard board(kav::test::boardDevice("W1"), ScriptedBoard::answering(kWriteReply),
                      GetParam().openMode);
  kav::test::useFakeDevices({board.device()});
  kav::test::KavriloLibrary library;
  const kav::test::DeviceExports dll(library);
  ASSERT_EQ(dll.enumdevices(), 1);
  ASSERT_EQ(dll.opendevicebyindex(0), 0);
  EXPECT_EQ(registerWrite(library, 300), GetParam().exchange);
  EXPECT_EQ(dll.closedevice(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, OneWayBoard,
    testing::Values(OneWayCase{"NoWriting", PIPE_ACCESS_OUTBOUND, ERR_USB_WRITE},
                    OneWayCase{"NoReading", PIPE_ACCESS_INBOUND, ERR_USB_READ_TIMEOUT}),
    [](const testing::TestParamInfo<OneWayCase>& row) { return std::string(row.param.name); });

}  // namespace
