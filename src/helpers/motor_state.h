// A motor's whole state from the board, read with the register and board commands.
#pragma once
#include <cstdint>

#include "kavrilo/helpers.h"

namespace kav::helpers {

// Reads position and velocity, target, v_max, a_max, ramp mode, homing state and reference
// switches. Returns the first failing command's code; `state` is written only on success.
std::int32_t readMotorState(std::uint8_t motor, KavriloMotorState& state,
                            std::uint32_t timeout) noexcept;

enum class Arrival {
  Underway,       // a homing run goes on, or the motor moves (or may still start) toward its target
  Arrived,        // no homing run, standing still at its target
  ShortOfTarget,  // standing off its target in a mode that never takes it there
};

// The reference switch (KAVRILO_SWITCH_LEFT or _RIGHT) that is active in the direction of the
// target of a positioning motor standing short of it; 0 if none. Such a motor is held by that
// switch unless its ref_conf disables the switch's stop.
std::uint8_t switchTowardTarget(const KavriloMotorState& state) noexcept;

// Where the motor is with its move. `stopsAtSwitch`: the switch switchTowardTarget() names stops
// the motor (its ref_conf does not disable the stop); only asked for when that switch is active.
Arrival arrivalOf(const KavriloMotorState& state, bool stopsAtSwitch) noexcept;

}  // namespace kav::helpers
