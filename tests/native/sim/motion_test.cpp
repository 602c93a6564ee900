// The TMC428 ramp generator as a client sees it through register reads while the hand-stepped
// clock runs: moves stay within v_max and a_max and end on the target, velocity mode reaches
// v_target, and the step rate matches the velocity register in Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "board_requests.h"

namespace kav::sim {
namespace {

using test::readSigned12;
using test::readSigned24;
using test::writeRegister;

constexpr std::uint64_t kSampleMicros = 1000;

// Velocity units per second that a_max gives, and steps per second of one velocity unit.
double accelerationUnitsPerSecond(std::uint32_t aMax, int rampDiv) {
  // ldexp(1.0, n) is 2 to the power n, so ramp_div 5 divides by 2^18 = 262144. Each increment of
  // ramp_div halves the acceleration.
  return static_cast<double>(aMax) * kDefaultChipClock / std::ldexp(1.0, rampDiv + 13);
}
// With pulse_div 5 the divisor is 2^21 = 2097152. Each increment of pulse_div halves the step rate
// of one velocity unit.
double hzPerVelocityUnit(int pulseDiv) {
  return kDefaultChipClock / std::ldexp(1.0, pulseDiv + 16);
}

struct Profile {
  int pulseDiv;
  int rampDiv;
  std::uint32_t vMin;
  std::uint32_t vMax;
  std::uint32_t aMax;
  std::int32_t target;
};

// Callers do this before they write a target, so the move runs with this profile from its first
// step.
void configure(Board& board, int motor, const Profile& p) {
  // The shifts bind tighter than the ORs: pulse_div 5 and ramp_div 5 give 0x5504, with 4 in the
  // lowest bits.
  writeRegister(board, motor, MotorRegister::PulseRampDivUsrs,
                static_cast<std::uint32_t>(p.pulseDiv << 12 | p.rampDiv << 8 | 4));
  writeRegister(board, motor, MotorRegister::VMin, p.vMin);
  writeRegister(board, motor, MotorRegister::VMax, p.vMax);
  writeRegister(board, motor, MotorRegister::AMax, p.aMax);
}

TEST(Motion, MoveReachesTargetWithinVmaxAndAmax) {
  const Profile profiles[] = {
      {5, 5, 1, 175, 4, 20000},      // 1000 Hz at 1000 Hz/s: a long trapezoid
      {5, 5, 1, 350, 20, -6000},     // backwards
      {3, 7, 10, 2047, 2047, 3000},  // fast, short: a triangle that never reaches v_max
      {5, 5, 1, 100, 2047, 7},       // a few steps only
      {4, 6, 50, 600, 300, -150000},
  };
  for (const Profile& p : profiles) {
    SCOPED_TRACE(::testing::Message()
                 << "pulse_div " << p.pulseDiv << " ramp_div " << p.rampDiv << " v_max " << p.vMax
                 << " a_max " << p.aMax << " target " << p.target);
    Board board;
    const int motor = 1;
    configure(board, motor, p);
    writeRegister(board, motor, MotorRegister::XTarget,
                  static_cast<std::uint32_t>(p.target) & 0xFFFFFF);

    // The acceleration is per second, so one 1 ms sample may change the velocity by a thousandth
    // of it.
    const double maxChangePerSample =
        accelerationUnitsPerSecond(p.aMax, p.rampDiv) * kSampleMicros / 1e6;
    // The final stop drops from at most v_min (plus one ramp step) to 0, as the chip does.
    const double stopAllowance = static_cast<double>(p.vMin) + maxChangePerSample + 2;
    std::int32_t previousV = 0;
    bool reached = false;
    // The bound is 600 s of board time. Running into it leaves `reached` false, which is checked
    // after the loop.
    for (int sample = 0; sample < 600000 && !reached; ++sample) {
      board.advance(kSampleMicros);
      const std::int32_t v = readSigned12(board, motor, MotorRegister::VActual);
      const std::int32_t a = readSigned12(board, motor, MotorRegister::AActual);
      const std::int32_t x = readSigned24(board, motor, MotorRegister::XActual);
      ASSERT_LE(std::abs(v), static_cast<std::int32_t>(p.vMax)) << "sample " << sample;
      ASSERT_LE(std::abs(a), static_cast<std::int32_t>(p.aMax)) << "sample " << sample;
      // Both conditions are needed: at the start the velocity is 0 but the position is not the
      // target, and the target could be touched while the motor still moves.
      const bool stopped = v == 0 && x == p.target;
      // Velocities are read as whole numbers, so an ordinary sample gets one unit of rounding.
      // Only the sample in which the motor comes to rest on the target may drop further.
      ASSERT_LE(std::abs(v - previousV), maxChangePerSample + (stopped ? stopAllowance : 1.0))
          << "sample " << sample;
      // Multiplying by the direction of the move lets one check serve both signs: for target
      // -6000, a velocity of -350 counts as +350.
      ASSERT_GE(v * (p.target > 0 ? 1 : -1), 0) << "never moves away from the target";
      ASSERT_LE(std::abs(x), std::abs(p.target)) << "no overshoot";
      previousV = v;
      reached = stopped;
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(readSigned24(board, motor, MotorRegister::XActual), p.target);
    // Each motor has two bits in the status byte. Motor 1's start at bit 2, hence the mask 0x04.
    EXPECT_EQ(board.handle({0x72, 0x21}).at(2) & 0x04, 0x04)
        << "status: x_actual = x_target of motor 1";
    EXPECT_TRUE(board.idle());
  }
}

TEST(Motion, CruiseStepRateMatchesTheVelocityRegisterInHz) {
  for (int pulseDiv : {2, 5, 8}) {
    Board board;
    // Target 0 is where the motor already stands, and this only sets the parameters. The high
    // a_max keeps the ramp short.
    configure(board, 0, {pulseDiv, 5, 1, 175, 2047, 0});
    // The largest positive 24-bit position, too far away to be reached, so the motor does not
    // start to brake during the measurement.
    writeRegister(board, 0, MotorRegister::XTarget, 0x7FFFFF);
    board.advance(500000);  // well past the ramp
    ASSERT_EQ(readSigned12(board, 0, MotorRegister::VActual), 175);
    const std::int32_t before = readSigned24(board, 0, MotorRegister::XActual);
    board.advance(1000000);
    const std::int32_t after = readSigned24(board, 0, MotorRegister::XActual);
    // Over exactly one second the steps travelled equal the rate in Hz. The position counts whole
    // steps, which can shift the difference by up to one.
    EXPECT_NEAR(after - before, 175 * hzPerVelocityUnit(pulseDiv), 1.0) << "pulse_div " << pulseDiv;
  }
}

TEST(Motion, VelocityModeReachesVTargetWithinVmax) {
  struct Case {
    std::int32_t vTarget;
    std::int32_t expected;
  };
  // 2000 and -2048, the lowest 12-bit value, exceed the v_max of 500 and must be limited to it
  // with their sign kept. Target 0 must cause no motion at all.
  const Case cases[] = {{300, 300}, {-120, -120}, {2000, 500}, {-2048, -500}, {0, 0}};
  for (const Case& c : cases) {
    Board board;
    configure(board, 2, {5, 5, 1, 500, 50, 0});
    writeRegister(board, 2, MotorRegister::RefConfRampMode,
                  static_cast<std::uint32_t>(RampMode::Velocity));
    // Masking keeps the low 12 bits of the two's complement value: -120 is written as 0xF88.
    writeRegister(board, 2, MotorRegister::VTarget, static_cast<std::uint32_t>(c.vTarget) & 0xFFF);
    board.advance(2000000);
    EXPECT_EQ(readSigned12(board, 2, MotorRegister::VActual), c.expected)
        << "v_target " << c.vTarget;
    EXPECT_EQ(readSigned12(board, 2, MotorRegister::AActual), 0);
    const std::int32_t x = readSigned24(board, 2, MotorRegister::XActual);
    // The position has to agree with the velocity in direction, and it stays at 0 only if no
    // velocity was expected.
    EXPECT_EQ(x == 0, c.expected == 0);
    EXPECT_EQ(x > 0, c.expected > 0);
  }
}

TEST(Motion, HoldModeRunsAtTheVelocityWrittenWithoutRamping) {
  Board board;
  writeRegister(board, 0, MotorRegister::RefConfRampMode,
                static_cast<std::uint32_t>(RampMode::Hold));
  // In hold mode v_actual is written directly; -175 goes out as 0xF51. A ramp would cost steps at
  // the start, so the distance after one second, exact to one step, shows that there was none.
  writeRegister(board, 0, MotorRegister::VActual, static_cast<std::uint32_t>(-175) & 0xFFF);
  board.advance(1000000);
  EXPECT_EQ(readSigned12(board, 0, MotorRegister::VActual), -175);
  EXPECT_NEAR(readSigned24(board, 0, MotorRegister::XActual), -175 * hzPerVelocityUnit(5), 1.0);
}

TEST(Motion, LeftSwitchStopsMotionIntoItAndLatchesThePosition) {
  Board board;
  // Only a left switch is present. The target of -5000 lies well behind it, so the switch and not
  // the target ends the move.
  board.chip().setSwitchPositions(0, {-1000, {}});
  writeRegister(board, 0, MotorRegister::XTarget, static_cast<std::uint32_t>(-5000) & 0xFFFFFF);
  board.advance(10000000);
  const std::int32_t x = readSigned24(board, 0, MotorRegister::XActual);
  EXPECT_LE(x, -1000);
  // Braking along the ramp would need a longer way; fewer than 100 steps past the switch point are
  // allowed.
  EXPECT_GT(x, -1100) << "a hard stop at the switch";
  EXPECT_EQ(readSigned12(board, 0, MotorRegister::VActual), 0);
  EXPECT_EQ(test::readRegister(board, 0, MotorRegister::RefConfRampMode) & 0x10000, 0x10000u)
      << "lp";
  EXPECT_LE(readSigned24(board, 0, MotorRegister::XLatched), -1000);
  EXPECT_EQ(board.handle({0x72, 0x7D}).at(5), 0x02) << "switch register: left switch of motor 0";
  EXPECT_EQ(board.handle({0x72, 0x01}).at(2) & 0x02, 0x02) << "status: RS1";
  // Moving away from the switch is allowed.
  writeRegister(board, 0, MotorRegister::XTarget, 0);
  // The motor starts with the left switch still active. Reaching 0 shows that the switch blocks
  // only one direction.
  board.advance(10000000);
  EXPECT_EQ(readSigned24(board, 0, MotorRegister::XActual), 0);
}

TEST(Motion, ThreeTargetCommandMovesOnlyTheSelectedMotors) {
  Board board;
  const Message reply =
      board.handle({0x80, 0x0D, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x00});
  // The selection 0x0D has bits 0, 2 and 3 set. The reply confirms 0x05, motors 0 and 2, so bit 3
  // does not select a motor. Motor 1's target of 512 is sent but must be ignored.
  EXPECT_EQ(reply.at(0), 0x80);
  EXPECT_EQ(reply.at(1), 0x05);
  board.advance(20000000);
  const Message positions = board.handle({0x6C});
  ASSERT_EQ(positions.size(), 20u);
  // The reply has two leading bytes and then six per motor, with the position in the first three,
  // so positions start at 2, 8 and 14. Sign extension turns motor 2's 0xFFFF00 into -256.
  EXPECT_EQ(signExtend24(
                static_cast<std::uint32_t>(positions[2] << 16 | positions[3] << 8 | positions[4])),
            256);
  EXPECT_EQ(signExtend24(
                static_cast<std::uint32_t>(positions[8] << 16 | positions[9] << 8 | positions[10])),
            0);
  EXPECT_EQ(signExtend24(static_cast<std::uint32_t>(positions[14] << 16 | positions[15] << 8 |
                                                    positions[16])),
            -256);
}

}  // namespace
}  // namespace kav::sim
