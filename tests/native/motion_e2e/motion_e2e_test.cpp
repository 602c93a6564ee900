// The motion exports against the simulated board, through the whole library: a move in physical
// units watched until the motor arrives, parameters read back, a homing run, and the parameter
// EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/homing.h"
#include "kavrilo.h"
#include "library_fixture.h"

namespace {

using namespace std::chrono_literals;

// The tests send commands through the exported functions and compare what the getters return with
// what was set. Motion needs board time, which the tests move on with `board_->advance`.
// `runUntil` alternates a check of the board with one such step, and `actuals` and `homingState`
// supply the readings for those checks. Setters come before the runs and readbacks that depend on
// them, and values that pass through a coarser register are compared within half a register step.
constexpr std::uint32_t T = 2000;
constexpr std::uint8_t kMotor = 1;
constexpr const char* kSerial = "MOTION-E2E";

// Stores the result first, so the command is sent once although its code is used twice. ASSERT_EQ
// returns from the enclosing function without a value, so the macro fits only functions returning
// void.
#define ASSERT_SUCCESS(call)                                                 \
  do {                                                                       \
    const std::int32_t result_ = (call);                                     \
    ASSERT_EQ(result_, SUCCESS) << #call << ": " << geterrorstring(result_); \
  } while (0)

class MotionEndToEnd : public kav::test::SimulatedBoardFixture {
 protected:
  MotionEndToEnd() : SimulatedBoardFixture("kavrilo-motion-e2e", kSerial) {}

  // Positions and velocities of the three motors, indexed by motor number.
  struct Actuals {
    std::int32_t x[3];
    std::int16_t hz[3];
  };
  // Uses EXPECT_EQ because ASSERT_EQ cannot return from a function that has a result. The readings
  // start at zero, so a failed call does not hand uninitialized values to the caller.
  Actuals actuals() {
    Actuals a{};
    std::uint8_t status = 0;
    EXPECT_EQ(getxvactual(&a.x[0], &a.x[1], &a.x[2], &a.hz[0], &a.hz[1], &a.hz[2], &status, T),
              SUCCESS);
    return a;
  }
  std::uint8_t homingState(std::uint8_t motor) {
    // The filler makes an output that the call left unwritten show up as 0xEE instead of passing
    // for state 0. `motor` indexes this array and must be 0 to 2.
    std::uint8_t state[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(gethomingstate(&state[0], &state[1], &state[2], T), SUCCESS);
    return state[motor];
  }
  // Runs board time in steps until `done` or the step budget is spent.
  template <class Done>
  bool runUntil(Done done, int steps = 2000, std::chrono::microseconds step = 20ms) {
    // The check comes before the step, so a condition that already holds costs no board time. The
    // default budget is 2000 steps of 20 ms, or 40 s of board time.
    for (int i = 0; i < steps; ++i) {
      if (done()) return true;
      board_->advance(step);
    }
    // Looks once more, because the last step was taken after the last check in the loop.
    return done();
  }
};

// Half a register step of velocity (5.72 Hz) and of acceleration (261.9 Hz/s) at the defaults.
constexpr int kVelocityRounding = 3;
// Half of 261.9 is 130.95, rounded up to 131; likewise half of 5.72 is 2.86 and gives the 3 above.
constexpr int kAccelerationRounding = 131;

TEST_F(MotionEndToEnd, MovesInPhysicalUnitsAndReadsEveryParameterBack) {
  constexpr std::int16_t kVmin = 30, kVmax = 2000;
  constexpr std::uint16_t kAmax = 5000;
  constexpr std::int32_t kTarget = 6000;
  std::uint8_t status = 0;
  ASSERT_SUCCESS(setconfrm(kMotor, 0, 0, &status, T));  // ramp mode: move to the target
  ASSERT_SUCCESS(setvmin(kMotor, kVmin, &status, T));
  ASSERT_SUCCESS(setvmax(kMotor, kVmax, &status, T));
  ASSERT_SUCCESS(setamax(kMotor, kAmax, &status, T));
  // The target goes last, so that the whole move runs under the limits set before it.
  ASSERT_SUCCESS(setxtarget(kMotor, kTarget, &status, T));

  int fastest = 0;
  // Starts below zero, so that a first reading of 0 does not count as a step back.
  int previous = -1;
  bool monotonic = true;
  const bool arrived = runUntil([&] {
    const Actuals a = actuals();
    fastest = std::max(fastest, int{a.hz[kMotor]});
    // One reading lower than its predecessor makes this false for the rest of the run.
    monotonic = monotonic && a.x[kMotor] >= previous;
    previous = a.x[kMotor];
    // Position alone is not enough: the motor has arrived only when it also stands still.
    return a.x[kMotor] == kTarget && a.hz[kMotor] == 0;
  });
  ASSERT_TRUE(arrived) << "motor 1 stopped at " << previous;
  EXPECT_TRUE(monotonic);
  EXPECT_GT(fastest, kVmax / 2);
  // The register holds v_max only to its nearest step, so up to 2003 Hz is accepted.
  EXPECT_LE(fastest, kVmax + kVelocityRounding);

  std::int32_t x = 0;
  std::int16_t hz = 0;
  std::uint16_t accel = 0;
  ASSERT_EQ(getxtarget(kMotor, &status, &x, T), SUCCESS);
  EXPECT_EQ(x, kTarget);
  ASSERT_EQ(getxactual(kMotor, &status, &x, T), SUCCESS);
  EXPECT_EQ(x, kTarget);
  ASSERT_EQ(getvmin(kMotor, &status, &hz, T), SUCCESS);
  EXPECT_NEAR(hz, kVmin, kVelocityRounding);
  ASSERT_EQ(getvmax(kMotor, &status, &hz, T), SUCCESS);
  EXPECT_NEAR(hz, kVmax, kVelocityRounding);
  ASSERT_EQ(getamax(kMotor, &status, &accel, T), SUCCESS);
  EXPECT_NEAR(accel, kAmax, kAccelerationRounding);

  // The pair sent with a_max is the one the search finds for its register value.
  std::int16_t pmul = 0, pdiv = 0;
  // Computes the expected pair apart from the board: the a_max of 5000 becomes a register value,
  // from which the search finds the pair. Both calls must get the same 5 and 5, or the value and
  // the pair would rest on different settings.
  calcpmulpdiv(static_cast<std::uint16_t>(amax_calc(kAmax, 12000000, 5, 5)), 5, 5, 0.05f, &pmul,
               &pdiv);
  std::uint8_t readPmul = 0, readPdiv = 0;
  ASSERT_EQ(getpmulpdiv(kMotor, &status, &readPmul, &readPdiv, T), SUCCESS);
  EXPECT_EQ(readPmul, pmul);
  EXPECT_EQ(readPdiv, pdiv);

  // The other motors did not move.
  const Actuals a = actuals();
  EXPECT_EQ(a.x[0], 0);
  EXPECT_EQ(a.x[2], 0);
}

TEST_F(MotionEndToEnd, HomingRunIsWatchedRefusesCommandsAndEndsOrAborts) {
  using kav::sim::HomingState;
  // Puts one switch at -400 and leaves the other unset, so the motor has to travel before it meets
  // a switch.
  board_->withBoard([](kav::sim::Board& b) { b.chip().setSwitchPositions(kMotor, {-400, {}}); });
  constexpr std::int32_t kHome = 100;
  std::uint8_t status = 0;

  ASSERT_SUCCESS(gohome(kMotor, 0, 1000, 0, kHome, T));
  // Long enough for the run to be under way, short enough that the first state recorded below is
  // still Searching.
  board_->advance(20ms);
  EXPECT_EQ(setxtarget(kMotor, 5, &status, T), ERR_HOMING_IN_PROCESS);
  EXPECT_EQ(gohome(kMotor, 0, 1000, 0, kHome, T), ERR_HOMING_IN_PROCESS);
  std::vector<std::uint8_t> states;  // each state once, in the order seen
  ASSERT_TRUE(runUntil([&] {
    const std::uint8_t state = homingState(kMotor);
    // Records changes only. A state that comes and goes between two samples is missed, which the
    // order check below tolerates.
    if (states.empty() || states.back() != state) states.push_back(state);
    return state == static_cast<std::uint8_t>(HomingState::Homed);
  }));
  EXPECT_EQ(states.front(), static_cast<std::uint8_t>(HomingState::Searching));
  // Relies on the numeric values of the states rising in the order of a run; falling back to an
  // earlier state would break the sorting.
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end())) << "searching, stopping, homed";
  // The switch point became the home position; the motor stopped a braking distance beyond it.
  std::int32_t x = 0;
  ASSERT_EQ(getxactual(kMotor, &status, &x, T), SUCCESS);
  EXPECT_LE(x, kHome);
  // The switch point now counts as 100 and the motor overran it downwards, so it may rest anywhere
  // from -100 to 100.
  EXPECT_GE(x, kHome - 200);

  // A second run, aborted on its way: the board takes commands again.
  ASSERT_SUCCESS(setxactual(kMotor, 3000, &status, T));
  ASSERT_SUCCESS(gohome(kMotor, 0, 1000, 0, kHome, T));
  board_->advance(100ms);
  EXPECT_EQ(homingState(kMotor), static_cast<std::uint8_t>(HomingState::Searching));
  ASSERT_EQ(aborthoming(kMotor, T), SUCCESS);
  // A successful abort call is not yet the end of the run: board time has to go on until the state
  // reads Aborted, and only then is a new target sent.
  ASSERT_TRUE(runUntil(
      [&] { return homingState(kMotor) == static_cast<std::uint8_t>(HomingState::Aborted); }));
  EXPECT_EQ(setxtarget(kMotor, 2500, &status, T), SUCCESS);
}

// The configuration setters are board commands, the getters read the TMC428 register fields.
TEST_F(MotionEndToEnd, ConfigurationSetByTheBoardReadsBackFromTheRegisters) {
  std::uint8_t status = 0;
  // Each row fixes the motor and the timeout inside lambdas without captures, which convert to
  // plain function pointers, so one loop serves setters and getters with different parameters.
  const struct {
    const char* name;
    std::int32_t (*set)(std::uint8_t value, std::uint8_t* status);
    std::int32_t (*get)(std::uint8_t* value, std::uint8_t* status);
    std::uint8_t value;
  } settings[] = {
      {"ramp mode", [](std::uint8_t v, std::uint8_t* s) { return setmode(kMotor, v, s, T); },
       [](std::uint8_t* v, std::uint8_t* s) { return getmode(kMotor, v, s, T); }, 2},
      {"microsteps", [](std::uint8_t v, std::uint8_t* s) { return setmicrosteps(kMotor, v, s, T); },
       [](std::uint8_t* v, std::uint8_t* s) { return getmicrosteps(kMotor, v, s, T); }, 3},
      {"switch settings",
       [](std::uint8_t v, std::uint8_t* s) { return setswitchsettings(kMotor, v, s, T); },
       [](std::uint8_t* v, std::uint8_t* s) { return getswitchsettings(kMotor, v, s, T); }, 0x0A},
      {"last motor", [](std::uint8_t v, std::uint8_t* s) { return setlastmotor(v, s, T); },
       [](std::uint8_t* v, std::uint8_t* s) { return getlastmotor(v, s, T); }, 1},
  };
  for (const auto& setting : settings) {
    ASSERT_EQ(setting.set(setting.value, &status), SUCCESS) << setting.name;
    // No row uses 0xEE, so a getter that writes nothing fails the comparison.
    std::uint8_t value = 0xEE;
    ASSERT_EQ(setting.get(&value, &status), SUCCESS) << setting.name;
    EXPECT_EQ(value, setting.value) << setting.name;
  }
}

TEST_F(MotionEndToEnd, JoystickModeRefusesMotionCommandsUntilItEnds) {
  std::uint8_t status = 0;
  std::uint8_t mode = 1;
  ASSERT_SUCCESS(enablejoystick(&mode, T));
  // The mode is passed by pointer, so the call could change it; the value left there must still be
  // the one requested.
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(setxtarget(kMotor, 10, &status, T), ERR_JOYSTICK_MODE);
  EXPECT_EQ(setamax(kMotor, 1000, &status, T), ERR_JOYSTICK_MODE);
  mode = 0;
  ASSERT_SUCCESS(enablejoystick(&mode, T));
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(setxtarget(kMotor, 10, &status, T), SUCCESS);
}

TEST_F(MotionEndToEnd, ParametersSurviveInTheEepromAcrossDefaults) {
  constexpr std::int16_t kVmax = 1000;
  constexpr std::uint16_t kAmax = 3000;
  std::uint8_t status = 0;
  std::int16_t defaultVmax = 0;
  ASSERT_EQ(getvmax(kMotor, &status, &defaultVmax, T), SUCCESS);
  ASSERT_SUCCESS(setvmax(kMotor, kVmax, &status, T));
  ASSERT_SUCCESS(setamax(kMotor, kAmax, &status, T));
  ASSERT_SUCCESS(saveparamtoeep(0, T));

  // Without this reset the saved values would still be in force from the setters, and the checks
  // after the reload would prove nothing about the EEPROM.
  ASSERT_SUCCESS(initparamtodefault(T));
  std::int16_t hz = 0;
  ASSERT_EQ(getvmax(kMotor, &status, &hz, T), SUCCESS);
  EXPECT_NE(hz, kVmax) << "the defaults differ from what was saved";

  ASSERT_SUCCESS(initparamfromeep(T));
  std::uint16_t accel = 0;
  ASSERT_EQ(getvmax(kMotor, &status, &hz, T), SUCCESS);
  EXPECT_NEAR(hz, kVmax, kVelocityRounding);
  ASSERT_EQ(getamax(kMotor, &status, &accel, T), SUCCESS);
  EXPECT_NEAR(accel, kAmax, kAccelerationRounding);
}

}  // namespace
