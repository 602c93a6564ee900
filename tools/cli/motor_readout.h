// Reading the three motors' positions, velocities and reference switches, and showing them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "kavrilo.h"
#include "options.h"
#include "output.h"

namespace kavcli {

struct MotorState {
  std::int32_t position = 0;
  std::int32_t target = 0;
  std::int16_t velocity = 0;  // Hz
  bool leftSwitch = false;
  bool rightSwitch = false;
};

using MotorStates = std::array<MotorState, KAVRILO_MOTOR_COUNT>;

// Positions and velocities of all three in one command, then targets and switches. Throws
// Failure when the board does not answer.
MotorStates readMotorStates(const Options& options);

Value motorStatesValue(const MotorStates& states);
std::string motorStatesTable(const MotorStates& states);

}  // namespace kavcli
