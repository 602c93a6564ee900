// Motion and I2C commands through the real Kavrilo.dll against the simulated board: the Windows
// platform layer, overlapped report I/O over the board's pipe, the reader thread and the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/homing.h"
#include "common/kavrilo_loader.h"
#include "doubles/fake_devices.h"
#include "simhost/input_monitor.h"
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

// A slave on the simulated bus that keeps every byte of its last write and reads them back, so a
// long transfer shows each byte arriving in its place.
class BusLoop : public kav::sim::I2cSlave {
 public:
  std::size_t write(const Bytes& data) override {
    held_ = data;
    return data.size();
  }
  Bytes read(std::size_t count) override {
    Bytes out(count);
    for (std::size_t i = 0; i < count && !held_.empty(); ++i) out[i] = held_[i % held_.size()];
    return out;
  }
  const Bytes& held() const { return held_; }

 private:
  Bytes held_;
};

// Bytes whose every 60-byte report payload differs from the others, wherever it starts.
Bytes distinctBytes(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 151 + (i >> 8) * 17 + seed);
  return bytes;
}
#define ASSERT_SUCCESS(call) ASSERT_EQ((call), SUCCESS) << #call

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::test::PipeBoardOptions options;
    options.identity.serial = "E2E" + std::to_string(GetCurrentProcessId());
    options.manualClock = true;
    board_ = std::make_unique<kav::test::PipeSimulatedBoard>(options);
    kav::test::useFakeDevices({board_->fakeDevice()});
    dll_ = std::make_unique<kav::test::KavriloLibrary>();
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

  // Runs board time until the motor's homing state is `end`; returns the states seen on the way,
  // each once, in order.
  std::vector<std::uint8_t> homingStatesUntil(kav::sim::HomingState end) {
    std::vector<std::uint8_t> states;
    const bool reached = runUntil([&] {
      const std::uint8_t state = homingState(kMotor);
      if (states.empty() || states.back() != state) states.push_back(state);
      return state == static_cast<std::uint8_t>(end);
    });
    EXPECT_TRUE(reached) << "homing state " << int{states.back()} << " never became "
                         << static_cast<int>(end);
    return states;
  }

  // getscl under the fault `plan` ends with `result`; then scani2c gets its own reply. With
  // `sentBeforeNext`, scani2c starts only once the board has sent that many reports since getscl
  // began (the library has them in its input queue then).
  void expectOwnReplyAfter(const kav::sim::FaultPlan& plan, std::int32_t result,
                           int sentBeforeNext = 0) {
    constexpr std::uint32_t kShortTimeout = 200;
    const Bytes slaves = board_->withBoard([](kav::sim::Board& b) { return b.i2c().scan(); });
    board_->setFaults(plan);
    std::optional<kav::test::InputMonitor> monitor;
    if (sentBeforeNext > 0) {
      monitor.emplace(board_->fakeDevice().path());
      ASSERT_TRUE(monitor->opened());
    }
    std::uint32_t hertz = 0xBEEF;
    EXPECT_EQ(DLL(getscl)(&hertz, kShortTimeout), result);
    EXPECT_EQ(hertz, result == SUCCESS ? 100'000u : 0u);  // the board's SCL at power-up
    for (int i = 0; i < sentBeforeNext; ++i)
      ASSERT_EQ(monitor->next().size(), kav::test::InputMonitor::kReportLength) << i;
    std::array<std::uint8_t, 126> list{};
    std::uint8_t count = 0xCC;
    ASSERT_SUCCESS(DLL(scani2c)(list.data(), &count, T));
    EXPECT_EQ(Bytes(list.begin(), list.begin() + count), slaves);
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

  std::unique_ptr<kav::test::PipeSimulatedBoard> board_;
  std::unique_ptr<kav::test::KavriloLibrary> dll_;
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
  })) << "motor 1 stopped at "
      << x[kMotor];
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
  homingStatesUntil(HomingState::Aborted);
  EXPECT_EQ(DLL(setxtarget)(kMotor, 2500, &status, T), SUCCESS);
}

// A run to its end: the switch point becomes the home position, the motor stops a braking
// distance beyond it, and the board takes motion commands again.
TEST_F(EndToEnd, HomingRunEndsHomedAtItsHomePosition) {
  using kav::sim::HomingState;
  constexpr std::int32_t kHome = 100;
  board_->withBoard([](kav::sim::Board& b) { b.chip().setSwitchPositions(kMotor, {-400, {}}); });
  ASSERT_SUCCESS(DLL(gohome)(kMotor, 0, 1000, 0, kHome, T));
  const std::vector<std::uint8_t> states = homingStatesUntil(HomingState::Homed);
  ASSERT_EQ(states.back(), static_cast<std::uint8_t>(HomingState::Homed));
  EXPECT_EQ(states.front(), static_cast<std::uint8_t>(HomingState::Searching));
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << "searching, stopping, homed";

  std::uint8_t state[3] = {0xEE, 0xEE, 0xEE};
  ASSERT_SUCCESS(DLL(gethomingstate)(&state[0], &state[1], &state[2], T));
  EXPECT_EQ(state[0], static_cast<std::uint8_t>(HomingState::Idle));
  EXPECT_EQ(state[2], static_cast<std::uint8_t>(HomingState::Idle));
  std::int32_t x[3] = {};
  std::int16_t hz[3] = {};
  std::uint8_t status = 0;
  ASSERT_SUCCESS(DLL(getxvactual)(&x[0], &x[1], &x[2], &hz[0], &hz[1], &hz[2], &status, T));
  EXPECT_LE(x[kMotor], kHome);
  EXPECT_GE(x[kMotor], kHome - 200);
  EXPECT_EQ(hz[kMotor], 0);
  EXPECT_EQ(DLL(setxtarget)(kMotor, kHome + 500, &status, T), SUCCESS);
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
  ASSERT_SUCCESS(
      DLL(writei2c)(kEeprom, write.data(), static_cast<std::uint16_t>(write.size()), &status, T));
  std::array<std::uint8_t, 8> back{};
  std::uint16_t count = 8;
  ASSERT_SUCCESS(DLL(wrdi2c)(kEeprom, &kPage, 1, back.data(), &count, &status, T));
  EXPECT_EQ(count, 8);
  EXPECT_EQ(Bytes(back.begin(), back.end()), page);
}

// The longest messages both ways: a 1028-byte write request over eighteen reports, 1030-byte
// replies of 1024 read bytes, and wrdi2c's 1030-byte request with its 1030-byte reply.
TEST_F(EndToEnd, LongestI2cTransfersRoundTripThroughABusLoop) {
  constexpr std::uint8_t kLoop = 0x70;
  constexpr std::uint16_t kLongest = 1024;
  const BusLoop* loop = board_->withBoard([](kav::sim::Board& b) {
    auto slave = std::make_unique<BusLoop>();
    const BusLoop* held = slave.get();
    b.i2c().attach(kLoop, std::move(slave));
    return held;
  });
  auto heldByTheLoop = [&] {
    return board_->withBoard([loop](kav::sim::Board&) { return loop->held(); });
  };

  const Bytes written = distinctBytes(kLongest, 0x11);
  std::uint16_t status = 0;
  ASSERT_SUCCESS(DLL(writei2c)(kLoop, written.data(), kLongest, &status, T));
  EXPECT_EQ(status, 0x0903);
  EXPECT_EQ(heldByTheLoop(), written);
  Bytes read(kLongest, 0xCC);
  std::uint16_t count = kLongest;
  ASSERT_SUCCESS(DLL(readi2c)(kLoop, read.data(), &count, &status, T));
  EXPECT_EQ(status, 0x0D03);
  EXPECT_EQ(count, kLongest);
  EXPECT_EQ(read, written);

  const Bytes both = distinctBytes(kLongest, 0x5C);
  std::fill(read.begin(), read.end(), 0xCC);
  count = kLongest;
  ASSERT_SUCCESS(DLL(wrdi2c)(kLoop, both.data(), kLongest, read.data(), &count, &status, T));
  EXPECT_EQ(status, 0x0D03);
  EXPECT_EQ(count, kLongest);
  EXPECT_EQ(heldByTheLoop(), both);
  EXPECT_EQ(read, both);
}

TEST_F(EndToEnd, I2cWriteToAnAbsentAddressGivesNotAckAndItsText) {
  const std::uint8_t one = 0x00;
  std::uint16_t status = 0xBEEF;
  EXPECT_EQ(DLL(writei2c)(0x42, &one, 1, &status, T), ERR_WRI2C_FAILED);
  const std::string text = DLL(geti2cstatusstring)(status);
  const std::string lastState = "-> SLV+W sent; NOT ACK has been received";
  EXPECT_TRUE(text.size() >= lastState.size() &&
              text.compare(text.size() - lastState.size(), lastState.size(), lastState) == 0)
      << text;
}

// Faults of the board's reply path, through the pipe to the Windows reader: malformed reports
// ahead of a reply, a reply never sent. Each command ends with its own result and the next
// command, of another kind, still gets its own reply.
TEST_F(EndToEnd, ReplyFaultsLeaveEveryCommandItsOwnReply) {
  const struct {
    const char* name;
    kav::sim::FaultPlan plan;
    std::int32_t result;
  } cases[] = {
      {"malformed reports ahead", {0, 0, 0, 1}, SUCCESS},
      {"no reply", {0, 1, 0, 0}, ERR_USB_READ_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectOwnReplyAfter(c.plan, c.result);
  }
}

// The second copy of a reply is in the input queue when the next command begins. The reader
// reads only for a command that waits for its reply, and that command's flush drops the copy,
// so it is never judged as the new command's reply (whose echo would not match:
// ERR_UNKNOWN_RESULT).
TEST_F(EndToEnd, ASecondCopyOfAReplyAnswersNoLaterCommand) {
  kav::sim::FaultPlan twice;
  twice.duplicateReplies = 1;
  expectOwnReplyAfter(twice, SUCCESS, 2);  // the reply and its copy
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
