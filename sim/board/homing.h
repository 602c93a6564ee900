// The firmware's homing run of a motor: drive toward a reference switch at the homing velocity,
// stop on it, optionally back off, and make the switch point the given home position.
//
// The 'h' request's fields as this firmware reads them: mode bit 0 is the direction (0 toward
// the left switch, 1 toward the right one), mode bit 1 asks to back off `value16` steps from the
// switch point afterwards; `value24` is the position the switch point gets.
#pragma once
#include <array>
#include <cstdint>

#include "board/tmc428.h"

namespace kav::sim {

// A motor's homing state byte, as 'j' reports it (one byte per motor, motor 0 first).
enum class HomingState : std::uint8_t {
  Idle = 0,        // never homed since power-up
  Searching = 1,   // moving toward the switch
  Stopping = 2,    // switch found, decelerating
  BackingOff = 3,  // moving off the switch
  Homed = 4,
  Aborted = 5,
  Failed = 6,  // no velocity, or no switch within the whole position range
};

struct HomingRequest {
  std::uint8_t mode = 0;
  std::uint32_t velocity = 0;  // velocity register units
  std::int32_t homePosition = 0;
  std::uint16_t backOff = 0;
};

// Brings a motor to a smooth stop in whatever mode it is in.
void stopSmoothly(MotorState& motor) noexcept;

class Homing {
 public:
  void start(Tmc428& chip, int motor, const HomingRequest& request) noexcept;
  void abort(Tmc428& chip, int motor) noexcept;
  // Follows every running homing; called after every step of the chip.
  void supervise(Tmc428& chip) noexcept;

  bool active() const noexcept;
  bool active(int motor) const noexcept;
  std::array<std::uint8_t, kMotorCount> stateBytes() const noexcept;

 private:
  struct Run {
    HomingState state = HomingState::Idle;
    HomingRequest request{};
    std::int32_t direction = -1;
    std::int32_t startPosition = 0;
    std::int32_t switchPoint = 0;
    std::uint8_t savedRefConf = 0;
    RampMode savedRampMode = RampMode::Ramp;
  };
  void finish(MotorState& motor, Run& run) noexcept;
  void restore(MotorState& motor, const Run& run) noexcept;

  std::array<Run, kMotorCount> runs_{};
};

}  // namespace kav::sim
