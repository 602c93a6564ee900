// Stopping a motor the way its ramp generator would at the end of a move: braking at a_max.
#pragma once
#include <cstdint>

namespace kav::helpers {

// Where a motor at `position` moving at `velocityHz` comes to rest when it brakes at
// `accelerationHzPerS` from `leadSteps` further on (how far it runs before the stop reaches the
// board): v^2 / 2a beyond that, rounded up, within the 24-bit position range. With no
// acceleration it cannot brake and rests where the lead takes it.
std::int32_t restPosition(std::int32_t position, std::int32_t velocityHz,
                          std::int32_t accelerationHzPerS, std::int32_t leadSteps) noexcept;

// Whether a motor at `position` bound for `target` already stops where braking now would, at
// `rest`: the target lies ahead of it in the direction of `rest`, no further than `rest` give or
// take the few steps by which the estimate wanders while the motor brakes.
bool keepsItsTarget(std::int32_t position, std::int32_t target, std::int32_t rest) noexcept;

// Stops the motor: aborts its homing run if one goes on, else brakes it at its a_max (a new
// target in the positioning modes, v_target 0 in velocity mode, v_actual 0 in hold mode or
// when it has no acceleration to brake with). A positioning motor whose target already lies
// short of that rest position keeps its target.
struct Stopped {
  std::int32_t restAt = 0;   // the estimated rest position
  bool velocityRun = false;  // it ran in velocity mode, not in a homing run
};
std::int32_t stopMotor(std::uint8_t motor, Stopped& stopped, std::uint32_t timeout) noexcept;

// Stops the motor and waits up to `waitMs` until it stands; a velocity run then gets the place it
// stands as its target and ramp mode back. `restAt` receives where it stands.
std::int32_t haltMotor(std::uint8_t motor, std::uint32_t waitMs, std::int32_t& restAt,
                       std::uint32_t timeout) noexcept;

}  // namespace kav::helpers
