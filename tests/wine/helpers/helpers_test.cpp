// The helper companion under Wine: KavriloHelpers.dll reaches the board through Kavrilo.dll's
// exports, with the __stdcall names the import libraries map, and calls back the __stdcall
// progress function of its caller.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "doubles/fake_devices.h"
#include "kavrilo/helpers.h"
#include "simhost/pipe_simulated_board.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t T = 2000;
constexpr std::uint8_t kMotor = 2;

#define ASSERT_SUCCESS(call) ASSERT_EQ((call), SUCCESS) << #call << ": " << kavrilo_strerror(call)

class Helpers : public ::testing::Test {
 protected:
  // The order matters: the board must exist before its fake device is handed over, and the device
  // must be in place before enumdevices counts it and the open looks for its serial.
  void SetUp() override {
    kav::test::PipeBoardOptions options;
    // The process id keeps the serial distinct from those of test programs running beside this
    // one.
    options.identity.serial = "HELP" + std::to_string(GetCurrentProcessId());
    options.manualClock = true;
    board_ = std::make_unique<kav::test::PipeSimulatedBoard>(options);
    kav::test::useFakeDevices({board_->fakeDevice()});
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyserial(options.identity.serial.c_str()), SUCCESS);
    ASSERT_EQ(setprdivusrs(kMotor, 5, 5, 0, &status_, T), SUCCESS);
  }
  // Closes the device while the simulated board still exists to answer.
  void TearDown() override {
    closedevice();
    board_.reset();
  }

  // Static because the DLL takes a plain function pointer; the fixture comes back through user.
  // Each poll moves the board on by 20 ms, without which the motor would never arrive, and 0 lets
  // the wait go on.
  static int32_t KAVRILO_CALL advanceBoard(uint8_t motor, const KavriloMotorState* state, void* user) {
    auto& test = *static_cast<Helpers*>(user);
    EXPECT_EQ(motor, kMotor);
    test.lastSeen_ = *state;
    ++test.polls_;
    test.board_->advance(20ms);
    return 0;
  }

  std::unique_ptr<kav::test::PipeSimulatedBoard> board_;
  std::uint8_t status_ = 0;
  KavriloMotorState lastSeen_{};
  int polls_ = 0;
};

TEST(HelpersWithoutBoard, VersionTextsAndBadArguments) {
  EXPECT_STREQ(kavrilo_version(), KAVRILO_VERSION_STRING);
  EXPECT_NE(std::strstr(kavrilo_strerror(ERR_NO_DEVICES_ATTACHED), "kavrilo-sim"), nullptr);
  EXPECT_NE(std::strstr(kavrilo_strerror(KAVRILO_ERR_WAIT_TIMEOUT), "did not arrive"), nullptr);
  std::int32_t v = 0, a = 0;
  EXPECT_EQ(kavrilo_motor_limits(3, &v, &a, T), KAVRILO_ERR_INVALID_ARGUMENT);
  // The zero poll period is refused even with no board open, while the stop below gets as far as
  // the missing handle.
  EXPECT_EQ(kavrilo_wait(0, 100, 0, nullptr, nullptr, T), KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kavrilo_stop(0, nullptr, T), ERR_INVALID_WR_HANDLE);
}

TEST_F(Helpers, LimitsCheckedSetterWaitAndStop) {
  std::int32_t velocity = 0, acceleration = 0;
  ASSERT_SUCCESS(kavrilo_motor_limits(kMotor, &velocity, &acceleration, T));
  // 11713 matches 2047 * 12000000 / (2^5 * 65536), rounded down, with the 5 set in SetUp. So 12000
  // is just over the limit and 4000 well within it.
  EXPECT_EQ(velocity, 11713);
  EXPECT_EQ(kavrilo_setvmax_checked(kMotor, 12000, &status_, T), KAVRILO_ERR_OUT_OF_RANGE);
  ASSERT_SUCCESS(kavrilo_setvmax_checked(kMotor, 4000, &status_, T));
  ASSERT_SUCCESS(kavrilo_setamax_checked(kMotor, 8000, &status_, T));

  ASSERT_SUCCESS(setxtarget(kMotor, 2500, &status_, T));
  ASSERT_SUCCESS(kavrilo_wait(kMotor, 20000, 1, &Helpers::advanceBoard, this, T));
  // More than 10 polls are over 200 ms of board time, so the wait followed the move instead of
  // returning at once.
  EXPECT_GT(polls_, 10);
  EXPECT_EQ(lastSeen_.position, 2500);
  KavriloMotorState state{};
  ASSERT_SUCCESS(kavrilo_motor_state(kMotor, &state, T));
  EXPECT_EQ(state.position, 2500);
  EXPECT_EQ(state.target, 2500);
  EXPECT_EQ(state.ramp_mode, KAVRILO_RAMP_MODE_RAMP);

  // A target too far to reach in 2 s, so the stop catches the motor under way and rest falls short
  // of it.
  ASSERT_SUCCESS(setxtarget(kMotor, 1000000, &status_, T));
  board_->advance(2s);
  std::int32_t rest = 0;
  ASSERT_SUCCESS(kavrilo_stop(kMotor, &rest, T));
  ASSERT_SUCCESS(kavrilo_wait(kMotor, 20000, 1, &Helpers::advanceBoard, this, T));
  ASSERT_SUCCESS(kavrilo_motor_state(kMotor, &state, T));
  EXPECT_EQ(state.position, rest);
  EXPECT_LT(rest, 1000000);
}

}  // namespace
