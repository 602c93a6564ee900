// The helper interface against the simulated board, through the whole library: the limits and
// the checked setters, stopping, waiting, the motor state, the error texts, and what each
// helper does with bad input or without a board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/simulated_board.h"
#include "kavrilo/helpers.h"
#include "library_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t T = 2000;
constexpr std::uint8_t kMotor = 1;
constexpr const char* kSerial = "HELPERS";
constexpr std::chrono::microseconds kStep = 20ms;

#define ASSERT_SUCCESS(call)                                                   \
  do {                                                                         \
    const std::int32_t result_ = (call);                                       \
    ASSERT_EQ(result_, SUCCESS) << #call << ": " << kavrilo_strerror(result_); \
  } while (0)

// The library loaded with its registry under names of this test, and no board open.
class LoadedLibrary : public kav::test::LoadedLibraryFixture {
 protected:
  LoadedLibrary() : LoadedLibraryFixture("kavrilo-helpers") {}
};

// A simulated board, open, whose time moves only when the test moves it.
class Helpers : public kav::test::SimulatedBoardFixture {
 protected:
  Helpers() : SimulatedBoardFixture("kavrilo-helpers", kSerial) {}
  void SetUp() override {
    SimulatedBoardFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_SUCCESS(setprdivusrs(kMotor, 5, 5, 0, &status_, T));
    ASSERT_SUCCESS(setmode(kMotor, KAVRILO_RAMP_MODE_RAMP, &status_, T));
  }

  // kavrilo_stop at `motor`'s `hz`: its result and rest position, and the most steps it can have
  // added for the motor's run during its position read. It adds the read's wall time at the
  // velocity read (a real motor runs on meanwhile); this board stands still on the test's clock,
  // so on a slow machine the rest lies that much further on. The read is part of the call, so the
  // call's own time at `hz` bounds it.
  struct Stop {
    std::int32_t result = -1;
    std::int32_t rest = 0;
    std::int32_t leadAtMost = 0;
  };
  static Stop timedStop(std::uint8_t motor, std::int32_t hz) {
    Stop stop;
    const auto started = std::chrono::steady_clock::now();
    stop.result = kavrilo_stop(motor, &stop.rest, T);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop.leadAtMost = static_cast<std::int32_t>(std::ceil(std::abs(hz) * seconds));
    return stop;
  }

  KavriloMotorState state() {
    KavriloMotorState s{};
    EXPECT_EQ(kavrilo_motor_state(kMotor, &s, T), SUCCESS);
    return s;
  }
  void startMove(std::int16_t vmaxHz, std::uint16_t amaxHzPerS, std::int32_t target) {
    ASSERT_SUCCESS(setvmax(kMotor, vmaxHz, &status_, T));
    ASSERT_SUCCESS(setamax(kMotor, amaxHzPerS, &status_, T));
    ASSERT_SUCCESS(setxtarget(kMotor, target, &status_, T));
  }
  // Moves board time on until the motor runs at `hz` (within a register step).
  void runUpTo(std::int32_t hz) {
    for (int i = 0; i < 500 && state().velocity_hz < hz - 6; ++i) board_->advance(kStep);
    ASSERT_GE(state().velocity_hz, hz - 6);
  }

  // A progress callback that moves board time on by one step per poll and keeps what it saw.
  struct Progress {
    Helpers* test = nullptr;
    std::vector<KavriloMotorState> seen;
    int cancelAfter = -1;  // polls before asking to stop; -1: never
  };
  static int32_t KAVRILO_CALL advanceBoard(uint8_t motor, const KavriloMotorState* s, void* user) {
    auto& progress = *static_cast<Progress*>(user);
    EXPECT_EQ(motor, kMotor);
    progress.seen.push_back(*s);
    progress.test->board_->advance(kStep);
    return progress.cancelAfter >= 0 &&
           static_cast<int>(progress.seen.size()) > progress.cancelAfter;
  }

  std::uint8_t status_ = 0;
};

TEST(Version, MatchesTheHeaderAndThePackage) {
  EXPECT_STREQ(kavrilo_version(), KAVRILO_VERSION_STRING);
  EXPECT_STREQ(KAVRILO_VERSION_STRING, KAVRILO_TEST_PACKAGE_VERSION);
  EXPECT_EQ(KAVRILO_VERSION_NUMBER,
            KAVRILO_VERSION_MAJOR * 10000 + KAVRILO_VERSION_MINOR * 100 + KAVRILO_VERSION_PATCH);
}

TEST(ErrorTexts, EveryCodeOfTheLibraryHasAnAdviceAndOthersAreCalledUnknown) {
  const std::string unknown = kavrilo_strerror(0x12345);
  EXPECT_NE(unknown.find("not a result code"), std::string::npos);
  int known = 0;
  for (std::int32_t kind = 1; kind <= 0xF; ++kind) {
    for (std::int32_t number = 0; number <= 0x20; ++number) {
      const std::int32_t code = kind * 0x10000 + number;
      if (std::strcmp(geterrorstring(code), "UNKNOWN ERROR CODE") == 0) continue;
      ++known;
      const char* text = kavrilo_strerror(code);
      EXPECT_NE(text, unknown) << geterrorstring(code);
      EXPECT_GT(std::strlen(text), 10u) << geterrorstring(code);
      EXPECT_EQ(text, kavrilo_strerror(code)) << "constant text";
    }
  }
  EXPECT_EQ(known, 56);
  EXPECT_STREQ(kavrilo_strerror(SUCCESS), "done");

  // The advice the kavrilo tool gives, now the library's.
  EXPECT_NE(std::string(kavrilo_strerror(ERR_NO_DEVICES_ATTACHED)).find("start kavrilo-sim"),
            std::string::npos);
  EXPECT_NE(std::string(kavrilo_strerror(ERR_JOYSTICK_MODE)).find("joystick mode 0"),
            std::string::npos);
  for (const std::int32_t lost :
       {ERR_DEVICE_NOT_CONNECTED, ERR_INVALID_WR_HANDLE, ERR_USB_WRITE, ERR_RD_TH_NOT_ACTIVE})
    EXPECT_NE(std::string(kavrilo_strerror(lost)).find("stopped answering"), std::string::npos)
        << lost;
  const struct {
    std::int32_t code;
    const char* words;
  } helperCodes[] = {
      {KAVRILO_ERR_INVALID_ARGUMENT, "motor above 2"},
      {KAVRILO_ERR_OUT_OF_RANGE, "kavrilo_motor_limits"},
      {KAVRILO_ERR_WAIT_TIMEOUT, "did not arrive"},
      {KAVRILO_ERR_WAIT_CANCELLED, "progress callback"},
      {KAVRILO_ERR_NOT_AT_TARGET, "short of its target"},
  };
  for (const auto& c : helperCodes) {
    EXPECT_NE(std::string(kavrilo_strerror(c.code)).find(c.words), std::string::npos) << c.code;
    EXPECT_STREQ(geterrorstring(c.code), "UNKNOWN ERROR CODE")
        << "the board commands never return it";
  }
}

// Bad arguments are refused before anything is sent: without a board the board commands would
// give ERR_INVALID_WR_HANDLE.
TEST_F(LoadedLibrary, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  std::int32_t velocity = -7, acceleration = -7, position = -7;
  std::uint8_t status = 0xEE;
  KavriloMotorState s{};
  const struct {
    const char* call;
    std::int32_t result;
  } cases[] = {
      {"limits of motor 3", kavrilo_motor_limits(3, &velocity, &acceleration, T)},
      {"limits without velocity", kavrilo_motor_limits(0, nullptr, &acceleration, T)},
      {"limits without acceleration", kavrilo_motor_limits(0, &velocity, nullptr, T)},
      {"vmax of motor 255", kavrilo_setvmax_checked(255, 100, &status, T)},
      {"vmax without status", kavrilo_setvmax_checked(0, 100, nullptr, T)},
      {"amax of motor 3", kavrilo_setamax_checked(3, 100, &status, T)},
      {"amax without status", kavrilo_setamax_checked(0, 100, nullptr, T)},
      {"stop motor 3", kavrilo_stop(3, &position, T)},
      {"state of motor 3", kavrilo_motor_state(3, &s, T)},
      {"state without state", kavrilo_motor_state(0, nullptr, T)},
      {"wait for motor 3", kavrilo_wait(3, 100, 10, nullptr, nullptr, T)},
      {"wait polling every 0 ms", kavrilo_wait(0, 100, 0, nullptr, nullptr, T)},
      {"vmin of motor 3", kavrilo_setvmin_checked(3, 100, &status, T)},
      {"vmin without status", kavrilo_setvmin_checked(0, 100, nullptr, T)},
      {"coil currents of motor 3", kavrilo_setcoilcurrent_checked(3, 1, 1, 1, 0, &status, T)},
      {"coil currents without status", kavrilo_setcoilcurrent_checked(0, 1, 1, 1, 0, nullptr, T)},
      {"move motor 3", kavrilo_move_to(3, 0, T)},
      {"halt motor 3", kavrilo_halt(3, 100, &position, T)},
      {"home motor 3", kavrilo_home(3, KAVRILO_HOMING_MODE_LEFT, 1000, 0, 0, T)},
      {"home in direction 2", kavrilo_home(0, 2, 1000, 0, 0, T)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, KAVRILO_ERR_INVALID_ARGUMENT) << c.call;
  const struct {
    const char* call;
    std::int32_t result;
  } outOfRange[] = {
      {"move beyond the position range", kavrilo_move_to(0, KAVRILO_POSITION_MAX + 1, T)},
      {"coil current code 8", kavrilo_setcoilcurrent_checked(0, 8, 1, 1, 0, &status, T)},
      {"home with a negative back-off", kavrilo_home(0, KAVRILO_HOMING_MODE_LEFT, 1000, -1, 0, T)},
      {"home with a back-off above 16 bits",
       kavrilo_home(0, KAVRILO_HOMING_MODE_LEFT, 1000, 0x10000, 0, T)},
      {"home whose switch point leaves the range",
       kavrilo_home(0, KAVRILO_HOMING_MODE_LEFT, 1000, 10, KAVRILO_POSITION_MIN + 5, T)},
  };
  for (const auto& c : outOfRange) EXPECT_EQ(c.result, KAVRILO_ERR_OUT_OF_RANGE) << c.call;
  EXPECT_EQ(velocity, -7);
  EXPECT_EQ(acceleration, -7);
  EXPECT_EQ(position, -7);
  EXPECT_EQ(status, 0xEE);
}

TEST_F(LoadedLibrary, WithoutABoardEveryBoardHelperSaysNoBoardIsOpenAndWritesNothing) {
  std::int32_t velocity = -7, acceleration = -7, position = -7;
  std::uint8_t status = 0xEE;
  KavriloMotorState s{};
  s.position = -7;
  EXPECT_EQ(kavrilo_motor_limits(0, &velocity, &acceleration, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_setvmax_checked(0, 100, &status, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_setamax_checked(0, 100, &status, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_stop(0, &position, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_motor_state(0, &s, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_wait(0, 0, 10, nullptr, nullptr, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_wait(0, 100, 10, nullptr, nullptr, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_setvmin_checked(0, 100, &status, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_setcoilcurrent_checked(0, 1, 1, 1, 0, &status, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_move_to(0, 100, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_halt(0, 100, &position, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(kavrilo_home(0, KAVRILO_HOMING_MODE_LEFT, 1000, 0, 0, T), ERR_INVALID_WR_HANDLE);
  EXPECT_EQ(velocity, -7);
  EXPECT_EQ(acceleration, -7);
  EXPECT_EQ(position, -7);
  EXPECT_EQ(status, 0xEE);
  EXPECT_EQ(s.position, -7);
}

// The limits are what the 11-bit registers hold at the divisors the chip has; the checked
// setters take the limit, which the board then runs at, and refuse one more with nothing sent.
TEST_F(Helpers, LimitsFollowTheDivisorsAndTheCheckedSettersHoldToThem) {
  const struct {
    std::uint8_t pulseDiv, rampDiv;
    std::int32_t velocityHz, accelerationHzPerS;
  } cases[] = {
      {5, 5, 11713, 65484},  // a_max: the largest register value the 16-bit getter can show
      {7, 5, 2928, 65484},
      {7, 7, 2928, 33511},   // a_max: the register's largest value, 2047
      {0, 7, 32593, 64960},  // v_max likewise; a_max lowered where rounding would carry it on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pulseDiv) + "/" + std::to_string(c.rampDiv));
    ASSERT_SUCCESS(setprdivusrs(kMotor, c.pulseDiv, c.rampDiv, 0, &status_, T));
    setglobalparam(KAVRILO_DEFAULT_CLOCK_HZ, 5, 5,
                   KAVRILO_DEFAULT_P_REDUCTION);  // the library forgets them
    std::int32_t velocity = 0, acceleration = 0;
    ASSERT_SUCCESS(kavrilo_motor_limits(kMotor, &velocity, &acceleration, T));
    EXPECT_EQ(velocity, c.velocityHz);
    EXPECT_EQ(acceleration, c.accelerationHzPerS);

    ASSERT_SUCCESS(kavrilo_setvmax_checked(kMotor, velocity, &status_, T));
    std::int16_t hz = 0;
    ASSERT_SUCCESS(getvmax(kMotor, &status_, &hz, T));
    EXPECT_EQ(hz, velocity) << "the board runs at the limit";
    EXPECT_EQ(kavrilo_setvmax_checked(kMotor, velocity + 1, &status_, T), KAVRILO_ERR_OUT_OF_RANGE);
    EXPECT_EQ(kavrilo_setvmax_checked(kMotor, -1, &status_, T), KAVRILO_ERR_OUT_OF_RANGE);
    ASSERT_SUCCESS(getvmax(kMotor, &status_, &hz, T));
    EXPECT_EQ(hz, velocity) << "a refused value is not sent";

    ASSERT_SUCCESS(kavrilo_setamax_checked(kMotor, acceleration, &status_, T));
    std::uint16_t accel = 0;
    ASSERT_SUCCESS(getamax(kMotor, &status_, &accel, T));
    EXPECT_EQ(accel, acceleration) << "the board runs at the limit";
    EXPECT_EQ(kavrilo_setamax_checked(kMotor, acceleration + 1, &status_, T),
              KAVRILO_ERR_OUT_OF_RANGE);
    EXPECT_EQ(kavrilo_setamax_checked(kMotor, -1, &status_, T), KAVRILO_ERR_OUT_OF_RANGE);
  }
  // v_min is a velocity register and the coil current threshold an acceleration one: the same
  // limits hold.
  ASSERT_SUCCESS(setprdivusrs(kMotor, 5, 5, 0, &status_, T));
  ASSERT_SUCCESS(kavrilo_setvmin_checked(kMotor, 11713, &status_, T));
  EXPECT_EQ(kavrilo_setvmin_checked(kMotor, 11714, &status_, T), KAVRILO_ERR_OUT_OF_RANGE);
  std::int16_t vmin = 0;
  ASSERT_SUCCESS(getvmin(kMotor, &status_, &vmin, T));
  EXPECT_EQ(vmin, 11713);
  ASSERT_SUCCESS(kavrilo_setcoilcurrent_checked(kMotor, 7, 3, 1, 65484, &status_, T));
  EXPECT_EQ(kavrilo_setcoilcurrent_checked(kMotor, 7, 3, 1, 65485, &status_, T),
            KAVRILO_ERR_OUT_OF_RANGE);
  std::uint8_t above = 0, below = 0, still = 0;
  std::uint16_t threshold = 0;
  ASSERT_SUCCESS(getcoilcurrent(kMotor, &status_, &above, &below, &still, &threshold, T));
  EXPECT_EQ((std::vector<int>{above, below, still, threshold}), (std::vector<int>{7, 3, 1, 65484}));

  // What the checked setter prevents: 12000 Hz is masked to the register and runs at 280 Hz.
  ASSERT_SUCCESS(setprdivusrs(kMotor, 5, 5, 0, &status_, T));
  EXPECT_EQ(kavrilo_setvmax_checked(kMotor, 12000, &status_, T), KAVRILO_ERR_OUT_OF_RANGE);
  ASSERT_SUCCESS(setvmax(kMotor, 12000, &status_, T));
  std::int16_t hz = 0;
  ASSERT_SUCCESS(getvmax(kMotor, &status_, &hz, T));
  EXPECT_EQ(hz, 280);
}

TEST_F(Helpers, MotorStateHoldsEveryValueOfTheMotor) {
  board_->withBoard([](kav::sim::Board& b) { b.chip().setSwitchPositions(kMotor, {{}, -10000}); });
  startMove(2000, 5000, -3000);
  board_->advance(200ms);
  const KavriloMotorState s = state();
  std::int32_t x[3] = {};
  std::int16_t v[3] = {};
  ASSERT_SUCCESS(getxvactual(&x[0], &x[1], &x[2], &v[0], &v[1], &v[2], &status_, T));
  EXPECT_EQ(s.position, x[kMotor]);
  EXPECT_EQ(s.velocity_hz, v[kMotor]);
  EXPECT_LT(s.position, -10);
  EXPECT_LT(s.velocity_hz, 0);
  EXPECT_EQ(s.target, -3000);
  EXPECT_NEAR(s.v_max_hz, 2000, 6);
  EXPECT_NEAR(s.a_max_hz_per_s, 5000, 131);
  EXPECT_EQ(s.ramp_mode, KAVRILO_RAMP_MODE_RAMP);
  EXPECT_EQ(s.switches, KAVRILO_SWITCH_RIGHT);
  EXPECT_EQ(s.homing_state, KAVRILO_HOMING_IDLE);
  EXPECT_EQ(s.status & KAVRILO_STATUS_LEFT_SWITCH(kMotor), 0u);
  EXPECT_EQ(s.status & KAVRILO_STATUS_AT_TARGET(kMotor), 0u);
}

// Stopped at full speed, the motor brakes at its a_max: it comes to rest v^2/2a further on,
// at the position kavrilo_stop gave, losing no more than a_max's worth of speed per second.
TEST_F(Helpers, StopBrakesAtTheSetAcceleration) {
  constexpr std::int32_t kVelocity = 4000, kAcceleration = 4000;  // 2000 steps, 1 s to stop
  startMove(kVelocity, kAcceleration, 1000000);
  runUpTo(kVelocity);
  const std::int32_t stoppedAt = state().position;
  const Stop stop = timedStop(kMotor, kVelocity);
  ASSERT_SUCCESS(stop.result);
  const std::int32_t rest = stop.rest;
  const std::int32_t beyondBraking = rest - stoppedAt - kVelocity * kVelocity / (2 * kAcceleration);
  EXPECT_GE(beyondBraking, -40);
  EXPECT_LE(beyondBraking, 40 + stop.leadAtMost);
  EXPECT_EQ(state().target, rest);

  KavriloMotorState previous = state();
  int steps = 0;
  for (; steps < 200 && previous.velocity_hz != 0; ++steps) {
    board_->advance(kStep);
    const KavriloMotorState now = state();
    const double slowing = (previous.velocity_hz - now.velocity_hz) / 0.020;
    EXPECT_LE(slowing, kAcceleration * 1.1 + 300) << "at " << now.position;  // + one register step
    EXPECT_LE(now.position, rest);
    previous = now;
  }
  EXPECT_EQ(previous.position, rest);
  EXPECT_NEAR(steps * 0.020, 1.0 * kVelocity / kAcceleration, 0.1);
}

// A stop asked for again and again while the motor brakes (a stop button pressed repeatedly)
// keeps the first stop's rest position: the motor comes to rest there as after one stop.
TEST_F(Helpers, StopRepeatedWhileBrakingKeepsTheFirstRestPosition) {
  constexpr std::int32_t kVelocity = 4000, kAcceleration = 4000;  // 2000 steps, 1 s to stop
  startMove(kVelocity, kAcceleration, 1000000);
  runUpTo(kVelocity);
  std::int32_t rest = 0;
  ASSERT_SUCCESS(kavrilo_stop(kMotor, &rest, T));
  int steps = 0;
  for (; steps < 100 && state().velocity_hz != 0; ++steps) {
    board_->advance(kStep);
    std::int32_t again = 0;
    ASSERT_SUCCESS(kavrilo_stop(kMotor, &again, T));
    EXPECT_EQ(again, rest) << "after " << steps + 1 << " steps";
  }
  EXPECT_EQ(state().velocity_hz, 0);
  EXPECT_EQ(state().position, rest);
  EXPECT_NEAR(steps * 0.020, 1.0 * kVelocity / kAcceleration, 0.1);
}

TEST_F(Helpers, StopEndsAVelocityRunAndAHomingRun) {
  ASSERT_SUCCESS(setmode(kMotor, KAVRILO_RAMP_MODE_VELOCITY, &status_, T));
  ASSERT_SUCCESS(setvmax(kMotor, 3000, &status_, T));
  ASSERT_SUCCESS(setamax(kMotor, 6000, &status_, T));
  ASSERT_SUCCESS(setvtarget(kMotor, 3000, &status_, T));
  runUpTo(3000);
  ASSERT_SUCCESS(kavrilo_stop(kMotor, nullptr, T));
  board_->advance(600ms);  // 0.5 s at 6000 Hz/s
  EXPECT_EQ(state().velocity_hz, 0);

  ASSERT_SUCCESS(setmode(kMotor, KAVRILO_RAMP_MODE_RAMP, &status_, T));
  ASSERT_SUCCESS(gohome(kMotor, KAVRILO_HOMING_MODE_LEFT, 1000, 0, 0, T));
  board_->advance(100ms);
  ASSERT_EQ(state().homing_state, KAVRILO_HOMING_SEARCHING);
  const Stop stop = timedStop(kMotor, state().velocity_hz);
  ASSERT_SUCCESS(stop.result);
  EXPECT_EQ(state().homing_state, KAVRILO_HOMING_ABORTED);
  board_->advance(500ms);
  const KavriloMotorState s = state();
  EXPECT_EQ(s.velocity_hz, 0);
  EXPECT_NEAR(s.position, stop.rest, 20 + stop.leadAtMost);
}

TEST_F(Helpers, WaitReturnsWhenTheMotorArrivesShowingEveryPoll) {
  startMove(4000, 8000, 3000);
  Progress progress{this, {}, -1};
  ASSERT_SUCCESS(kavrilo_wait(kMotor, 10000, 1, &Helpers::advanceBoard, &progress, T));
  const KavriloMotorState s = state();
  EXPECT_EQ(s.position, 3000);
  EXPECT_EQ(s.velocity_hz, 0);
  ASSERT_GT(progress.seen.size(), 20u);
  EXPECT_EQ(progress.seen.back().position, 3000) << "the callback sees the last poll too";
  for (std::size_t i = 1; i < progress.seen.size(); ++i)
    EXPECT_GE(progress.seen[i].position, progress.seen[i - 1].position);
}

TEST_F(Helpers, WaitEndsWithTheHomingRun) {
  board_->withBoard([](kav::sim::Board& b) { b.chip().setSwitchPositions(kMotor, {-400, {}}); });
  ASSERT_SUCCESS(gohome(kMotor, KAVRILO_HOMING_MODE_LEFT, 1000, 0, 100, T));
  Progress progress{this, {}, -1};
  ASSERT_SUCCESS(kavrilo_wait(kMotor, 10000, 1, &Helpers::advanceBoard, &progress, T));
  EXPECT_EQ(state().homing_state, KAVRILO_HOMING_HOMED);
  EXPECT_EQ(progress.seen.front().homing_state, KAVRILO_HOMING_SEARCHING);
}

TEST_F(Helpers, WaitTimesOutLooksOnceWithZeroAndStopsWhenTheCallbackSaysSo) {
  startMove(4000, 8000, 3000);  // board time stands still: the motor never arrives
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(kavrilo_wait(kMotor, 60, 10, nullptr, nullptr, T), KAVRILO_ERR_WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);

  Progress once{this, {}, -1};
  EXPECT_EQ(kavrilo_wait(kMotor, 0, 10, &Helpers::advanceBoard, &once, T),
            KAVRILO_ERR_WAIT_TIMEOUT);
  EXPECT_EQ(once.seen.size(), 1u);

  Progress cancelling{this, {}, 3};
  EXPECT_EQ(kavrilo_wait(kMotor, 10000, 1, &Helpers::advanceBoard, &cancelling, T),
            KAVRILO_ERR_WAIT_CANCELLED);
  EXPECT_EQ(cancelling.seen.size(), 4u);

  board_->advance(3s);
  Progress arrived{this, {}, -1};
  EXPECT_EQ(kavrilo_wait(kMotor, 0, 10, &Helpers::advanceBoard, &arrived, T), SUCCESS);
  EXPECT_EQ(arrived.seen.size(), 1u);
}

// A move sets the mode it needs: a motor left in velocity or hold mode goes to its target.
TEST_F(Helpers, MoveToTakesAMotorOutOfVelocityAndHoldMode) {
  ASSERT_SUCCESS(setvmax(kMotor, 4000, &status_, T));
  ASSERT_SUCCESS(setamax(kMotor, 8000, &status_, T));
  std::int32_t target = 1500;
  for (const unsigned mode : {KAVRILO_RAMP_MODE_VELOCITY, KAVRILO_RAMP_MODE_HOLD,
                              KAVRILO_RAMP_MODE_SOFT, KAVRILO_RAMP_MODE_RAMP}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ASSERT_SUCCESS(setmode(kMotor, static_cast<std::uint8_t>(mode), &status_, T));
    ASSERT_SUCCESS(kavrilo_move_to(kMotor, target, T));
    Progress progress{this, {}, -1};
    ASSERT_SUCCESS(kavrilo_wait(kMotor, 10000, 1, &Helpers::advanceBoard, &progress, T));
    const KavriloMotorState s = state();
    EXPECT_EQ(s.position, target);
    EXPECT_EQ(s.ramp_mode,
              mode == KAVRILO_RAMP_MODE_SOFT ? KAVRILO_RAMP_MODE_SOFT : KAVRILO_RAMP_MODE_RAMP);
    target = -target;
  }
}

// A wait never reports an unreached target as arrived: a target set in velocity mode, or one
// beyond a switch that stops the motor.
TEST_F(Helpers, WaitSaysWhenTheMotorStandsShortOfItsTarget) {
  ASSERT_SUCCESS(setmode(kMotor, KAVRILO_RAMP_MODE_VELOCITY, &status_, T));
  ASSERT_SUCCESS(setxtarget(kMotor, 5000, &status_, T));
  Progress velocity{this, {}, -1};
  EXPECT_EQ(kavrilo_wait(kMotor, 1000, 1, &Helpers::advanceBoard, &velocity, T),
            KAVRILO_ERR_NOT_AT_TARGET);
  EXPECT_EQ(velocity.seen.size(), 1u) << "it says so at once";

  board_->withBoard([](kav::sim::Board& b) { b.chip().setSwitchPositions(kMotor, {-300, {}}); });
  ASSERT_SUCCESS(setmode(kMotor, KAVRILO_RAMP_MODE_RAMP, &status_, T));
  startMove(2000, 20000, -3000);
  Progress held{this, {}, -1};
  EXPECT_EQ(kavrilo_wait(kMotor, 10000, 1, &Helpers::advanceBoard, &held, T),
            KAVRILO_ERR_NOT_AT_TARGET);
  EXPECT_LE(state().position, -300);
  EXPECT_GT(state().position, -3000);

  // With the left switch's stop disabled the motor runs on through it and arrives.
  ASSERT_SUCCESS(setswitchsettings(kMotor, KAVRILO_REF_DISABLE_STOP_LEFT, &status_, T));
  ASSERT_SUCCESS(kavrilo_move_to(kMotor, -3000, T));
  Progress through{this, {}, -1};
  ASSERT_SUCCESS(kavrilo_wait(kMotor, 10000, 1, &Helpers::advanceBoard, &through, T));
  EXPECT_EQ(state().position, -3000);
}

// A halted jog stands where it stopped, as its target, in ramp mode again.
TEST_F(Helpers, HaltPutsAStoppedJogBackInRampMode) {
  ASSERT_SUCCESS(setmode(kMotor, KAVRILO_RAMP_MODE_VELOCITY, &status_, T));
  ASSERT_SUCCESS(setvmax(kMotor, 3000, &status_, T));
  ASSERT_SUCCESS(setamax(kMotor, 6000, &status_, T));
  ASSERT_SUCCESS(setvtarget(kMotor, 3000, &status_, T));
  runUpTo(3000);
  std::atomic<bool> halting{true};
  std::thread clock([&] {
    while (halting) board_->advance(kStep), std::this_thread::sleep_for(1ms);
  });
  std::int32_t rest = 0;
  const std::int32_t result = kavrilo_halt(kMotor, 10000, &rest, T);
  halting = false;
  clock.join();
  ASSERT_SUCCESS(result);
  const KavriloMotorState s = state();
  EXPECT_EQ(s.velocity_hz, 0);
  EXPECT_EQ(s.position, rest);
  EXPECT_EQ(s.target, rest);
  EXPECT_EQ(s.ramp_mode, KAVRILO_RAMP_MODE_RAMP);
  EXPECT_EQ(kavrilo_wait(kMotor, 0, 1, nullptr, nullptr, T), SUCCESS);
}

// A homing run ends with the motor off the switch, standing at the position asked for; without a
// back-off it stays on the switch.
TEST_F(Helpers, HomeEndsOffTheSwitchAtThePositionAskedFor) {
  ASSERT_SUCCESS(setvmax(kMotor, 4000, &status_, T));
  ASSERT_SUCCESS(setamax(kMotor, 8000, &status_, T));
  const struct {
    std::uint8_t direction;
    std::int32_t backOff, position;
    bool onSwitch;
  } cases[] = {
      {KAVRILO_HOMING_MODE_LEFT, KAVRILO_HOMING_BACK_OFF_DEFAULT, 0, false},
      {KAVRILO_HOMING_MODE_RIGHT, 100, 777, false},
      {KAVRILO_HOMING_MODE_LEFT, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.backOff));
    ASSERT_SUCCESS(initposition(kMotor, 0, &status_, T));
    board_->withBoard([](kav::sim::Board& b) {
      b.chip().setSwitchPositions(kMotor, {-2000, 2000});
    });
    ASSERT_SUCCESS(kavrilo_home(kMotor, c.direction, 3000, c.backOff, c.position, T));
    Progress progress{this, {}, -1};
    ASSERT_SUCCESS(kavrilo_wait(kMotor, 30000, 1, &Helpers::advanceBoard, &progress, T));
    const KavriloMotorState s = state();
    EXPECT_EQ(s.homing_state, KAVRILO_HOMING_HOMED);
    EXPECT_EQ(s.switches != 0, c.onSwitch);
    if (!c.onSwitch) {
      EXPECT_EQ(s.position, c.position);
    }
  }
  EXPECT_EQ(kavrilo_home(kMotor, KAVRILO_HOMING_MODE_LEFT, 11714, 0, 0, T),
            KAVRILO_ERR_OUT_OF_RANGE);
  EXPECT_EQ(kavrilo_home(kMotor, KAVRILO_HOMING_MODE_LEFT, 0, 0, 0, T), KAVRILO_ERR_OUT_OF_RANGE);
}

}  // namespace
