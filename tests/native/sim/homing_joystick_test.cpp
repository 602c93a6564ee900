// Homing runs and joystick mode as a client sees them: the state bytes of 'j', the positions
// afterwards, and the commands the board refuses meanwhile.
#include <gtest/gtest.h>

#include "board_requests.h"

namespace kav::sim {
namespace {

using test::error;
using test::readSigned24;
using test::writeRequest;

// 'h' for motor 0: mode, velocity register value, value24 (home position), value16 (back-off).
Message goHome(std::uint8_t mode, std::uint16_t velocity, std::int32_t home,
               std::uint16_t backOff) {
  // Masking keeps the two's complement low 24 bits, so a negative home position survives the split
  // into three bytes: -40 becomes 0xFFFFD8 and is sent as FF FF D8.
  const auto h = static_cast<std::uint32_t>(home) & 0xFFFFFF;
  return {0x68,
          0x00,
          mode,
          0x00,
          static_cast<std::uint8_t>(velocity >> 8),
          static_cast<std::uint8_t>(velocity & 0xFF),
          static_cast<std::uint8_t>(h >> 16),
          static_cast<std::uint8_t>(h >> 8 & 0xFF),
          static_cast<std::uint8_t>(h & 0xFF),
          0x00,
          static_cast<std::uint8_t>(backOff >> 8),
          static_cast<std::uint8_t>(backOff & 0xFF)};
}

// Byte 1 of the reply is motor 0; bytes 2 and 3 belong to the other motors. at() throws on a
// shorter reply, so the test fails instead of reading past the end.
std::uint8_t homingState(Board& board) { return board.handle({0x6A}).at(1); }

// Runs the board until motor 0's homing state is no longer `state` (or a long time passed).
void runWhile(Board& board, std::uint8_t state) {
  // At most 100000 steps of 1 ms, so 100 s of board time. Running into that limit is not reported,
  // so callers have to check the state afterwards. If the state already differs, the board is not
  // advanced at all.
  for (int i = 0; i < 100000 && homingState(board) == state; ++i) board.advance(1000);
}

class Homing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start position 1000 lies between the two switches, so a run in either direction has to
    // travel before it meets one.
    board.chip().setSwitchPositions(0, {-3000, 3000});
    board.handle({0x70, 0x00, 0x00, 0x03, 0xE8});  // position 1000
  }
  Board board;
};

TEST_F(Homing, FindsTheSwitchAndMakesItTheHomePosition) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t backOff;
    std::int32_t home;
    std::int32_t finalPosition;
  };
  const Case cases[] = {
      {0x02, 500, 100, 600},   // left switch, back off 500 steps into the travel
      {0x03, 250, -40, -290},  // right switch, back off toward the left
      {0x00, 0, 0, 0},         // left switch, stay: stop point is measured from the switch point
  };
  for (const Case& c : cases) {
    // All cases share one board, and the previous run has redefined its coordinates and left the
    // motor elsewhere. Calling SetUp again puts the motor back at position 1000.
    SetUp();
    ASSERT_EQ(board.handle(goHome(c.mode, 300, c.home, c.backOff)), (Message{0x68, 0x00}));
    EXPECT_EQ(homingState(board), static_cast<std::uint8_t>(HomingState::Searching));
    // The three waits follow the order of the phases. A phase that is already over, or that the
    // run skips, costs nothing, because runWhile returns at once when the state does not match.
    runWhile(board, static_cast<std::uint8_t>(HomingState::Searching));
    runWhile(board, static_cast<std::uint8_t>(HomingState::Stopping));
    runWhile(board, static_cast<std::uint8_t>(HomingState::BackingOff));
    ASSERT_EQ(homingState(board), static_cast<std::uint8_t>(HomingState::Homed))
        << "mode " << int{c.mode};
    // The latched position is expected in the new coordinates: it equals the home value sent with
    // the command, not the switch's old position of -3000 or 3000.
    EXPECT_EQ(readSigned24(board, 0, MotorRegister::XLatched), c.home);
    const std::int32_t x = readSigned24(board, 0, MotorRegister::XActual);
    // With a back-off the end point is exact: the left switch gives 100 + 500 = 600, the right one
    // -40 - 250 = -290. Without one the motor rests wherever its deceleration ended, so only a
    // range can be checked and finalPosition is not used.
    if (c.backOff != 0) {
      EXPECT_EQ(x, c.finalPosition) << "mode " << int{c.mode};
    } else {
      EXPECT_LE(x, c.home) << "stopped beyond the switch point";
      EXPECT_GT(x, c.home - 300) << "stopping distance at v 300, a_max 20: 281 steps";
    }
    // A target that differed from the resting position would be a pending move, so both registers
    // have to agree after the run.
    EXPECT_EQ(readSigned24(board, 0, MotorRegister::XTarget), x) << "at rest where it stopped";
    EXPECT_EQ(board.handle({0x6A}), (Message{0x6A, 4, 0, 0})) << "other motors never homed";
  }
}

TEST_F(Homing, RefusesMotionCommandsWhileRunningAndAbortEndsIt) {
  ASSERT_EQ(board.handle(goHome(0, 200, 0, 0)).at(0), 0x68);
  const Message refused = error(DeviceError::HomingInProgress);
  // The list mixes register writes, other commands and a second homing request. Each must get the
  // same error reply, and none may disturb the run that the later checks rely on.
  for (const Message& request :
       {writeRequest(0, MotorRegister::XTarget, 5), Message{0x61, 0, 0, 4, 0xF3, 0x0A},
        Message{0x70, 0x20, 0, 0, 0}, goHome(0, 200, 0, 0), Message{0x73, 0}, Message{0x69},
        Message{0x4A, 1}, Message{0x6D, 0x40, 2}}) {
    EXPECT_EQ(board.handle(request), refused) << "code " << int{request[0]};
  }
  EXPECT_EQ(board.handle({0x72, 0x03}).at(0), 0x72) << "reads go on";
  EXPECT_EQ(board.handle({0x6C}).size(), 20u);
  EXPECT_EQ(board.handle({0x56}).at(0), 0x56);
  // 0.2 s is enough to leave position 1000 but not to reach the switch, so the abort below hits a
  // run that is still searching.
  board.advance(200000);
  EXPECT_LT(readSigned24(board, 0, MotorRegister::XActual), 1000)
      << "moving toward the left switch";

  // The abort is acknowledged and the state changes at once, while the motor may still be slowing
  // down. Commands are accepted again from here on, and the 5 s that follow give the ramp time to
  // finish.
  EXPECT_EQ(board.handle({0x6B, 0x00}), (Message{0x6B, 0x00}));
  EXPECT_EQ(homingState(board), static_cast<std::uint8_t>(HomingState::Aborted));
  EXPECT_EQ(board.handle(writeRequest(0, MotorRegister::VMax, 100)).at(0), 0x77)
      << "accepted again";
  board.advance(5000000);
  EXPECT_EQ(test::readSigned12(board, 0, MotorRegister::VActual), 0) << "stopped smoothly";
  EXPECT_GT(readSigned24(board, 0, MotorRegister::XActual), -3000) << "before the switch";
}

TEST_F(Homing, WithoutVelocityTheRunFailsAtOnce) {
  // Velocity 0 could never reach a switch. The run ends as Failed without any board time passing,
  // and a failed run does not keep the motion commands locked, as the next write shows.
  board.handle(goHome(0, 0, 0, 0));
  EXPECT_EQ(homingState(board), static_cast<std::uint8_t>(HomingState::Failed));
  EXPECT_EQ(board.handle(writeRequest(0, MotorRegister::XTarget, 5)).at(0), 0x77);
}

TEST(Joystick, StickDrivesTheMotorsOutsideItsToleranceAndMotionCommandsAreRefused) {
  Board board;
  ASSERT_EQ(board.handle({0x4B, 0, 40, 0, 40, 0, 40, 0}).at(1), 0);  // tolerances 40
  EXPECT_EQ(board.handle({0x4A, 1}), (Message{0x4A, 1}));
  // Joystick mode refuses with its own error code, distinct from the homing one, while the
  // position query 0x6C is still answered.
  const Message refused = error(DeviceError::JoystickModeActive);
  EXPECT_EQ(board.handle(writeRequest(1, MotorRegister::XTarget, 5)), refused);
  EXPECT_EQ(board.handle({0x80, 7, 0, 0, 1, 0, 0, 1, 0, 0, 1}), refused);
  EXPECT_EQ(board.handle({0x70, 0x00, 0, 0, 0}), refused);
  EXPECT_EQ(board.handle({0x6C}).at(0), 0x6C);

  // Each motor covers one case: 30 is within the tolerance of 40 and must give no motion at all,
  // -300 is outside it and must drive the motor backwards, and 500 goes to a motor that mode 1
  // leaves alone.
  board.setStickDeflection(0, 30);    // inside the dead band
  board.setStickDeflection(1, -300);  // well out
  board.setStickDeflection(2, 500);   // motor 2 is not driven in mode 1
  board.advance(1000000);
  EXPECT_EQ(readSigned24(board, 0, MotorRegister::XActual), 0);
  EXPECT_LT(readSigned24(board, 1, MotorRegister::XActual), -100);
  EXPECT_EQ(readSigned24(board, 2, MotorRegister::XActual), 0);
  const std::int32_t v1 = test::readSigned12(board, 1, MotorRegister::VActual);
  // The expected value comes from the simulator's own stickVelocity with deflection -300,
  // tolerance 40 and v_max 350. This checks that the motor settles at that velocity, not the
  // formula itself.
  EXPECT_EQ(v1, stickVelocity(-300, 40, 350));

  // The reply carries the mode now in force, not the one requested: 7 is answered with 0. The
  // write that follows is accepted without any wait.
  EXPECT_EQ(board.handle({0x4A, 7}), (Message{0x4A, 0})) << "modes above 2 switch it off";
  EXPECT_EQ(board.handle(writeRequest(1, MotorRegister::VMax, 100)).at(0), 0x77);
  board.advance(3000000);
  EXPECT_EQ(test::readSigned12(board, 1, MotorRegister::VActual), 0)
      << "stopped when the mode ended";
}

}  // namespace
}  // namespace kav::sim
