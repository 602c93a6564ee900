// Motion and I2C commands through the real Kavrilo.dll against the simulated board: the Windows
// platform layer, overlapped report I/O over the board's pipe, the reader thread and the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "board/homing.h"
#include "common/kavrilo_loader.h"
#include "doubles/fake_devices.h"
#include "simhost/pipe_simulated_board.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t T = 2000;
constexpr std::uint8_t kMotor = 1;
// Half a register step of velocity (5.72 Hz) and of acceleration (261.9 Hz/s) at the defaults.
constexpr int kVelocityRounding = 3;
constexpr int kAccelerationRounding = 131;

#define DLL(name) KAVRILO_EXPORT_OF(*dll_, name)
#define ASSERT_SUCCESS(call) ASSERT_EQ((call), SUCCESS) << #call

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    kavtest::PipeBoardOptions options;
    options.identity.serial = "E2E" + std::to_string(GetCurrentProcessId());
    options.manualClock = true;
    board_ = std::make_unique<kavtest::PipeSimulatedBoard>(options);
    kavtest::useFakeDevices({board_->fakeDevice()});
    dll_ = std::make_unique<kavtest::KavriloLibrary>();
    ASSERT_EQ(DLL(enumdevices)(), 1);
    ASSERT_SUCCESS(DLL(opendevicebyserial)(options.identity.serial.c_str()));
  }
  void TearDown() override {
    if (dll_) DLL(closedevice)();
    dll_.reset();
    board_.reset();
  }

  std::uint8_t homingState(std::uint8_t motor) {
    std::uint8_t state[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(DLL(gethomingstate)(&state[0], &state[1], &state[2], T), SUCCESS);
    return state[motor];
  }

  // Runs board time in steps until `done` or the step budget is spent.
  template <class Done>
  bool runUntil(Done done, int steps = 2000, std::chrono::microseconds step = 20ms) {
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      board_->advance(step);
    }
    return done();
  }

  std::unique_ptr<kavtest::PipeSimulatedBoard> board_;
  std::unique_ptr<kavtest::KavriloLibrary> dll_;
};

TEST_F(EndToEnd, MovesInPhysicalUnitsAndReadsTheParametersBack) {
  constexpr std::int16_t kVmax = 2000;
  constexpr std::uint16_t kAmax = 5000;
  constexpr std::int32_t kTarget = 6000;
  std::uint8_t status = 0;
  ASSERT_SUCCESS(DLL(setconfrm)(kMotor, 0, 0, &status, T));
  ASSERT_SUCCESS(DLL(setvmax)(kMotor, kVmax, &status, T));
  ASSERT_SUCCESS(DLL(setamax)(kMotor, kAmax, &status, T));
  ASSERT_SUCCESS(DLL(setxtarget)(kMotor, kTarget, &status, T));

  std::int32_t x[3] = {};
  std::int16_t hz[3] = {};
  ASSERT_TRUE(runUntil([&] {
    EXPECT_EQ(DLL(getxvactual)(&x[0], &x[1], &x[2], &hz[0], &hz[1], &hz[2], &status, T), SUCCESS);
    return x[kMotor] == kTarget && hz[kMotor] == 0;
  })) << "motor 1 stopped at " << x[kMotor];
  EXPECT_EQ(x[0], 0);
  EXPECT_EQ(x[2], 0);

  std::int16_t vmax = 0;
  std::uint16_t amax = 0;
  ASSERT_SUCCESS(DLL(getvmax)(kMotor, &status, &vmax, T));
  EXPECT_NEAR(vmax, kVmax, kVelocityRounding);
  ASSERT_SUCCESS(DLL(getamax)(kMotor, &status, &amax, T));
  EXPECT_NEAR(amax, kAmax, kAccelerationRounding);
  std::int16_t pmul = 0, pdiv = 0;
  const auto amaxRegister = static_cast<std::uint16_t>(DLL(amax_calc)(kAmax, 12000000, 5, 5));
  DLL(calcpmulpdiv)(amaxRegister, 5, 5, 0.05f, &pmul, &pdiv);
  std::uint8_t readPmul = 0, readPdiv = 0;
  ASSERT_SUCCESS(DLL(getpmulpdiv)(kMotor, &status, &readPmul, &readPdiv, T));
  EXPECT_EQ(readPmul, pmul);
  EXPECT_EQ(readPdiv, pdiv);
}

TEST_F(EndToEnd, HomingRunIsWatchedRefusesCommandsAndAborts) {
  using kav::sim::HomingState;
  board_->withBoard([](kav::sim::Board& b) { b.chip().setSwitchPositions(kMotor, {-400, {}}); });
  std::uint8_t status = 0;
  ASSERT_SUCCESS(DLL(gohome)(kMotor, 0, 1000, 0, 100, T));
  board_->advance(20ms);
  EXPECT_EQ(DLL(setxtarget)(kMotor, 5, &status, T), ERR_HOMING_IN_PROCESS);
  EXPECT_EQ(homingState(kMotor), static_cast<std::uint8_t>(HomingState::Searching));
  ASSERT_SUCCESS(DLL(aborthoming)(kMotor, T));
  ASSERT_TRUE(runUntil([&] { return homingState(kMotor) == static_cast<std::uint8_t>(HomingState::Aborted); }));
  EXPECT_EQ(DLL(setxtarget)(kMotor, 2500, &status, T), SUCCESS);
}

TEST_F(EndToEnd, ParametersSurviveInTheEepromAcrossDefaults) {
  constexpr std::int16_t kVmax = 1000;
  std::uint8_t status = 0;
  ASSERT_SUCCESS(DLL(setvmax)(kMotor, kVmax, &status, T));
  ASSERT_SUCCESS(DLL(saveparamtoeep)(0, T));
  ASSERT_SUCCESS(DLL(initparamtodefault)(T));
  std::int16_t hz = 0;
  ASSERT_SUCCESS(DLL(getvmax)(kMotor, &status, &hz, T));
  EXPECT_GT(std::abs(hz - kVmax), kVelocityRounding) << "the defaults differ from what was saved";
  ASSERT_SUCCESS(DLL(initparamfromeep)(T));
  ASSERT_SUCCESS(DLL(getvmax)(kMotor, &status, &hz, T));
  EXPECT_NEAR(hz, kVmax, kVelocityRounding);
}

TEST_F(EndToEnd, I2cScanFindsExactlyTheSimulatedSlaves) {
  const Bytes slaves = board_->withBoard([](kav::sim::Board& b) { return b.i2c().scan(); });
  ASSERT_FALSE(slaves.empty());
  std::array<std::uint8_t, 126> list{};
  std::uint8_t count = 0xCC;
  ASSERT_SUCCESS(DLL(scani2c)(list.data(), &count, T));
  EXPECT_EQ(Bytes(list.begin(), list.begin() + count), slaves);
}

TEST_F(EndToEnd, I2cEepromPageIsWrittenAndReadBack) {
  constexpr std::uint8_t kEeprom = 0xA0, kPage = 0x20;
  const Bytes page = {0x31, 0x3E, 0x4B, 0x58, 0x65, 0x72, 0x7F, 0x8C};
  Bytes write = {kPage};
  write.insert(write.end(), page.begin(), page.end());
  std::uint16_t status = 0;
  ASSERT_SUCCESS(DLL(writei2c)(kEeprom, write.data(), static_cast<std::uint16_t>(write.size()), &status, T));
  std::array<std::uint8_t, 8> back{};
  std::uint16_t count = 8;
  ASSERT_SUCCESS(DLL(wrdi2c)(kEeprom, &kPage, 1, back.data(), &count, &status, T));
  EXPECT_EQ(count, 8);
  EXPECT_EQ(Bytes(back.begin(), back.end()), page);
}

TEST_F(EndToEnd, I2cWriteToAnAbsentAddressGivesNotAckAndItsText) {
  const std::uint8_t one = 0x00;
  std::uint16_t status = 0xBEEF;
  EXPECT_EQ(DLL(writei2c)(0x42, &one, 1, &status, T), ERR_WRI2C_FAILED);
  const std::string text = DLL(geti2cstatusstring)(status);
  const std::string lastState = "-> SLV+W sent; NOT ACK has been received";
  EXPECT_TRUE(text.size() >= lastState.size() && text.compare(text.size() - lastState.size(), lastState.size(), lastState) == 0)
      << text;
}

TEST_F(EndToEnd, SclSettingsRoundTrip) {
  const struct {
    std::uint32_t set;
    std::uint16_t high, low;
  } cases[] = {{400'000, 75, 75}, {100'000, 300, 300}};
  for (const auto& c : cases) {
    ASSERT_SUCCESS(DLL(setscl)(c.set, T));
    std::uint16_t high = 0, low = 0;
    std::uint32_t hertz = 0;
    ASSERT_SUCCESS(DLL(getsclhilo)(&high, &low, T));
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(low, c.low);
    ASSERT_SUCCESS(DLL(getscl)(&hertz, T));
    EXPECT_EQ(hertz, c.set);
  }
}

}  // namespace
