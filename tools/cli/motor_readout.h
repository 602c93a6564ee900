// Reading the three motors' positions, velocities and reference switches, and showing them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "options.h"
#include "output.h"

namespace kavcli {

inline constexpr int kMotorCount = 3;

struct MotorState {
  std::int32_t position = 0;
  std::int32_t target = 0;
  std::int16_t velocity = 0;  // Hz
  bool leftSwitch = false;
  bool rightSwitch = false;
};

using MotorStates = std::array<MotorState, kMotorCount>;

// Left and right reference switch of `motor` in the switch byte the chip reports: bit 2m is the
// motor's right switch, bit 2m+1 its left one.
bool leftSwitchOf(std::uint8_t switches, int motor);
bool rightSwitchOf(std::uint8_t switches, int motor);

// Positions and velocities of all three in one command, then targets and switches. Throws
// Failure when the board does not answer.
MotorStates readMotorStates(const Options& options);

Value motorStatesValue(const MotorStates& states);
std::string motorStatesTable(const MotorStates& states);

}  // namespace kavcli
