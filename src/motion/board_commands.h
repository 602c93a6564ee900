// The board's own commands: positions and homing, configuration setters, driver chain,
// joystick and ADC in one table; the EEPROM persistence commands in another.
#pragma once
#include <cstdint>

#include "motion/board_command.h"

namespace kav::motion {

enum class BoardCommandId : std::uint8_t {
  InitPosition,
  SavePosition,
  RestorePosition,
  GoHome,
  AbortHoming,
  HomingState,
  SetMode,
  SetMicrosteps,
  SetSwitchSettings,
  SetLastMotor,
  DriverChain,
  Joystick,
  AdcValues,
  SetJoystickTolerance,
  GetJoystickTolerance,
};

enum class EepromCommandId : std::uint8_t { SaveDriverTable, SaveParams, LoadParams, LoadDefaults };

const BoardCommand& boardCommand(BoardCommandId id) noexcept;
const BoardCommand& eepromCommand(EepromCommandId id) noexcept;

// Switches the joystick mode. A requested mode above 2 becomes 0 in the caller's variable before
// the exchange, and stays so whatever the exchange gives; on success it holds the board's mode.
std::int32_t enableJoystick(std::uint8_t* mode, std::uint32_t timeout);

}  // namespace kav::motion
