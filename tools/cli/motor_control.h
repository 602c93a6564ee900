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

// Brakes one motor at its a_max and returns at once (a homing run is aborted: the board then
// brakes): where it comes to rest, and whether it ran a jog in velocity mode, which wants its
// rest position as target and ramp mode back once it stands.
struct BrakedMotor {
  std::int32_t rest = 0;
  bool jogging = false;
};
BrakedMotor brakeMotor(const Options& options, int motor);

// Brakes the motors at their a_max, all at once (a homing run is aborted: the board then brakes),
// and returns where each comes to rest. A motor driven by velocity (a jog) is, once it stands,
// given that position as its target and put back in ramp mode (kavrilo_halt), so that it moves
// to targets again.
std::vector<std::int32_t> brakeMotors(const Options& options, const std::vector<int>& motors);

// A jog toward a soft limit runs as a move to it, so that the board stops the motor there by
// itself. `who` names the motor ("motor 0", "axis focus"), `velocityHz` is the jog's speed with
// the direction as its sign, `limitSteps` the limit's step and `limitText` the limit ("40 mm").
// Returns where the motor stands; throws a usage Failure when it stands at or beyond the limit.
std::int32_t refuseJogAtLimit(const Options& options, int motor, const std::string& who,
                              int velocityHz, std::int32_t limitSteps,
                              const std::string& limitText);
// Starts it: v_max the jog's speed, ramp mode, the limit as target.
void startLimitJog(const Options& options, int motor, const std::string& who, int velocityHz,
                   std::int32_t limitSteps);

// Gives a motor at rest a new position (target and actual), moving nothing. Throws a Failure
// when the motor is moving.
void setMotorPosition(const Options& options, int motor, std::int32_t position);

}  // namespace kavcli
