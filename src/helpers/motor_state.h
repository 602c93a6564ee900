// A motor's whole state from the board, read with the register and board commands.
#pragma once
#include <cstdint>

#include "kavrilo/helpers.h"

namespace kav::helpers {

// Reads position and velocity, target, v_max, a_max, ramp mode, homing state and reference
// switches. Returns the first failing command's code; `state` is written only on success.
std::int32_t readMotorState(std::uint8_t motor, KavriloMotorState& state,
                            std::uint32_t timeout) noexcept;

// Whether the motor has nothing more to do: no homing run going on, standing still, and in a
// positioning ramp mode at its target.
bool motorSettled(const KavriloMotorState& state) noexcept;

}  // namespace kav::helpers
