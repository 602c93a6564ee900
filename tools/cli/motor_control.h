// Commands that change what a motor does, shared by move, stop, jog, home and the position
// commands: the checks before a move, a braked stop, a new position.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace kavcli {

std::string motorName(int motor);

// The homing state byte (KAVRILO_HOMING_...) of `motor`.
std::uint8_t readHomingState(const Options& options, int motor);

// Throws a Failure naming the reason when the board would not move `motor` to a target now:
// joystick mode or a homing run (the board's own refusal of an unchanged target, which moves
// nothing), a ramp mode other than ramp, or no v_max or a_max to move at.
void requireMovable(const Options& options, int motor);

// Brakes the motors at their a_max, all at once (a homing run is aborted: the board then brakes),
// and returns where each comes to rest. A motor driven by velocity (a jog) is, once it stands,
// given that position as its target and put back in ramp mode (kavrilo_halt), so that it moves
// to targets again.
std::vector<std::int32_t> brakeMotors(const Options& options, const std::vector<int>& motors);

// Gives a motor at rest a new position (target and actual), moving nothing. Throws a Failure
// when the motor is moving.
void setMotorPosition(const Options& options, int motor, std::int32_t position);

}  // namespace kavcli
