// The simulated board's faults, one row each, through the whole library as a client sees it:
// the code of the command that meets the fault, and then a command that gets its own reply.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"
#include "library/lifecycle.h"

namespace {

using kav::sim::FaultPlan;

constexpr const char* kSerial = "FAULTS01";
constexpr std::uint8_t kI2cEeprom = 0xA0;
constexpr std::uint16_t kLongTransfer = 200;  // bytes: a request or reply of several reports

// The command that meets the fault.
enum class Faulted {
  ReadTarget0,   // getxtarget of motor 0: one report each way
  LongI2cWrite,  // writei2c of 200 bytes: a request of several reports
  LongI2cRead,   // readi2c of 200 bytes: a reply of several reports
};

struct Row {
  const char* name;
  FaultPlan plan;
  Faulted command;
  std::uint32_t timeoutMs;
  std::int32_t code;
  bool vanishes;  // the board goes: the next command is sent to it started again
};

FaultPlan plan(std::uint32_t FaultPlan::*knob, std::uint32_t value) {
  FaultPlan p;
  p.*knob = value;
  return p;
}

const Row kRows[] = {
    {"delay past the timeout", plan(&FaultPlan::replyDelayMs, 150), Faulted::ReadTarget0, 50,
     ERR_USB_READ_TIMEOUT, false},
    {"dropped", plan(&FaultPlan::dropReplies, 1), Faulted::ReadTarget0, 100, ERR_USB_READ_TIMEOUT,
     false},
    {"duplicated", plan(&FaultPlan::duplicateReplies, 1), Faulted::ReadTarget0, 1000, SUCCESS,
     false},
    {"garbage ahead", plan(&FaultPlan::garbageReplies, 1), Faulted::ReadTarget0, 1000, SUCCESS,
     false},
    {"empty packet ahead", plan(&FaultPlan::emptyReports, 1), Faulted::ReadTarget0, 1000, SUCCESS,
     false},
    {"truncated reports", plan(&FaultPlan::truncatedReplies, 1), Faulted::ReadTarget0, 100,
     ERR_USB_READ_TIMEOUT, false},
    // A board that goes fails the write of a report still to go, or, when the socket had taken
    // every report already, ends the wait for the reply as soon as the reader sees the hang-up.
    {"vanishing mid-request", plan(&FaultPlan::vanishAfterRequestReports, 1), Faulted::LongI2cWrite,
     5000, ERR_DEVICE_NOT_CONNECTED, true},
    {"vanishing mid-reply", plan(&FaultPlan::vanishAfterReplyReports, 1), Faulted::LongI2cRead,
     5000, ERR_DEVICE_NOT_CONNECTED, true},
};

class FaultTable : public ::testing::Test {
 protected:
  void SetUp() override { kav::libraryLoad(); }
  void TearDown() override {
    closedevice();
    board_.reset();
    kav::libraryUnload();
  }

  // Starts the board (again) and opens it, with each motor's target set to a value of its own.
  void startBoard() {
    closedevice();
    board_.reset();
    kav::sim::HostOptions options;
    options.runDirectory = dir_.path();
    options.manualClock = true;
    options.identity.serial = kSerial;
    board_ = std::make_unique<kav::sim::SimulatedBoard>(options);
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyserial(kSerial), SUCCESS);
    std::uint8_t status = 0;
    for (std::uint8_t motor = 0; motor < 3; ++motor)
      ASSERT_EQ(setxtarget(motor, targetOf(motor), &status, 1000), SUCCESS);
  }
  static std::int32_t targetOf(std::uint8_t motor) { return 1111 * (motor + 1); }

  static std::int32_t run(Faulted command, std::uint32_t timeoutMs) {
    std::uint8_t status = 0;
    std::uint16_t i2cStatus = 0;
    std::int32_t x = 0;
    std::vector<std::uint8_t> data(kLongTransfer, 0x5A);
    std::uint16_t count = kLongTransfer;
    switch (command) {
      case Faulted::ReadTarget0: {
        const std::int32_t code = getxtarget(0, &status, &x, timeoutMs);
        if (code == SUCCESS) {
          EXPECT_EQ(x, targetOf(0));
        }
        return code;
      }
      case Faulted::LongI2cWrite:
        data[0] = 0x00;  // the EEPROM's word address
        return writei2c(kI2cEeprom, data.data(), count, &i2cStatus, timeoutMs);
      case Faulted::LongI2cRead:
        return readi2c(kI2cEeprom, data.data(), &count, &i2cStatus, timeoutMs);
    }
    return -1;
  }

  kav::test::TemporaryRunDirectory dir_;
  std::unique_ptr<kav::sim::SimulatedBoard> board_;
};

TEST_F(FaultTable, EachFaultGivesItsCodeAndTheNextCommandGetsItsOwnReply) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    startBoard();
    board_->setFaults(row.plan);
    EXPECT_EQ(run(row.command, row.timeoutMs), row.code);
    board_->setFaults({});
    if (row.vanishes) {
      std::uint8_t status = 0;
      std::int32_t x = 0;
      EXPECT_EQ(getxtarget(1, &status, &x, 1000), ERR_DEVICE_NOT_CONNECTED);
      startBoard();
    } else {
      // Whatever the board still sends for the faulted command (a late or second copy) has come.
      std::this_thread::sleep_for(std::chrono::milliseconds(row.plan.replyDelayMs + 100));
    }
    for (const std::uint8_t motor : {std::uint8_t{1}, std::uint8_t{2}}) {
      std::uint8_t status = 0;
      std::int32_t x = 0;
      EXPECT_EQ(getxtarget(motor, &status, &x, 1000), SUCCESS) << int(motor);
      EXPECT_EQ(x, targetOf(motor)) << int(motor);
    }
  }
}

}  // namespace
