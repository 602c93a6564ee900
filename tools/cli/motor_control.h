// Commands that change what a motor does, shared by move, stop, jog, home and the position
// commands: the checks before a move, a braked stop, a new position.
#pragma once
#include <cstdint>
#include <string>

#include "options.h"

namespace kavcli {

// The TMC428 ramp modes as the mode register holds them.
enum RampMode : std::uint8_t { kRampMode = 0, kSoftMode = 1, kVelocityMode = 2, kHoldMode = 3 };

// A motor's homing state byte, as the board reports it.
enum HomingStateByte : std::uint8_t {
  kHomingIdle = 0,
  kHomingSearching = 1,
  kHomingStopping = 2,
  kHomingBackingOff = 3,
  kHomed = 4,
  kHomingAborted = 5,
  kHomingFailed = 6,
};

bool homingRunning(std::uint8_t state);

std::string motorName(int motor);

// The homing state byte of `motor`.
std::uint8_t readHomingState(const Options& options, int motor);

// Throws a Failure naming the reason when the board would not move `motor` to a target now:
// joystick mode or a homing run (the board's own refusal of an unchanged target, which moves
// nothing), a ramp mode other than ramp, or no v_max or a_max to move at.
void requireMovable(const Options& options, int motor);

// Brakes `motor` at its a_max: its target becomes where it comes to rest, and a motor driven by
// velocity (a jog) goes back to ramp mode to get there. A homing run is aborted instead (the
// board then stops the motor itself). Returns the rest position.
std::int32_t brakeMotor(const Options& options, int motor);

// Gives a motor at rest a new position (target and actual), moving nothing. Throws a Failure
// when the motor is moving.
void setMotorPosition(const Options& options, int motor, std::int32_t position);

}  // namespace kavcli
