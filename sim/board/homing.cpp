/*
 * Runs one homing state machine per motor. Starting a run saves the motor's switch configuration
 * and ramp mode and drives it in velocity mode; supervise() then looks at the chip after each step
 * and moves the run from searching to stopping, optionally to backing off, and to its end.
 * Success, abort and a search without a switch all put the saved settings back.
 */
#include "board/homing.h"

#include <algorithm>
#include <cstdlib>

namespace kav::sim {

namespace {
constexpr std::int64_t kSearchRange = 0x800000;  // half the 24-bit position range

bool running(HomingState s) noexcept {
  return s == HomingState::Searching || s == HomingState::Stopping || s == HomingState::BackingOff;
}
}  // namespace

// In the positioning modes the target becomes the nearest point the motor can still brake to; in
// velocity mode the target speed becomes zero. Other modes are left untouched.
void stopSmoothly(MotorState& m) noexcept {
  if (m.rampMode == RampMode::Ramp || m.rampMode == RampMode::Soft) {
    m.xTarget = signExtend24(static_cast<std::uint32_t>(m.xActual + stoppingDistance(m)));
    m.braking = false;
  } else if (m.rampMode == RampMode::Velocity) {
    m.vTarget = 0;
  }
}

// Expects no homing in progress on this motor, since the settings saved here would then be those
// of that run.
void Homing::start(Tmc428& chip, int motor, const HomingRequest& request) noexcept {
  MotorState& m = chip.motor(motor);
  Run& run = runs_[static_cast<std::size_t>(motor)];
  run = Run{};
  run.request = request;
  run.direction = (request.mode & 1) != 0 ? 1 : -1;
  run.startPosition = m.xActual;
  run.savedRefConf = m.refConf;
  run.savedRampMode = m.rampMode;
  if (request.velocity == 0) {
    run.state = HomingState::Failed;
    return;
  }
  // The firmware stops the motor itself, smoothly: the chip's hard stop on the switch is off.
  m.refConf = static_cast<std::uint8_t>(m.refConf | kDisableStopLeft | kDisableStopRight);
  m.rampMode = RampMode::Velocity;
  // The limit is applied while the value is unsigned, so a huge request cannot turn negative and
  // reverse the direction.
  m.vTarget = run.direction *
              static_cast<std::int32_t>(std::min<std::uint32_t>(request.velocity, kVelocityLimit));
  run.state = HomingState::Searching;
}

void Homing::restore(MotorState& m, const Run& run) noexcept {
  m.refConf = run.savedRefConf;
  m.rampMode = run.savedRampMode;
  // Without this a motor whose saved mode is velocity mode would carry on at the homing speed. The
  // position target is left to the caller.
  m.vTarget = 0;
}

void Homing::abort(Tmc428& chip, int motor) noexcept {
  Run& run = runs_[static_cast<std::size_t>(motor)];
  if (!running(run.state)) return;
  MotorState& m = chip.motor(motor);
  // The mode has to be restored first, because stopSmoothly() chooses what to change by the ramp
  // mode.
  restore(m, run);
  stopSmoothly(m);
  run.state = HomingState::Aborted;
}

void Homing::finish(MotorState& m, Run& run) noexcept {
  // Shifting the position instead of overwriting it keeps the braking overrun. With the switch
  // seen at 1000, the motor at rest at 1040 and home 0, the shift is -1000 and the motor ends at
  // 40.
  const std::int32_t shift = run.request.homePosition - run.switchPoint;
  m.xActual = signExtend24(static_cast<std::uint32_t>(m.xActual + shift));
  m.xLatched = signExtend24(static_cast<std::uint32_t>(run.request.homePosition));
  restore(m, run);
  // Positions have just been renumbered, so the old target would send a motor in ramp mode off
  // again.
  m.xTarget = m.xActual;
  m.braking = false;
  m.positionPhase = 0;
  run.state = HomingState::Homed;
}

void Homing::supervise(Tmc428& chip) noexcept {
  for (int motor = 0; motor < kMotorCount; ++motor) {
    Run& run = runs_[static_cast<std::size_t>(motor)];
    MotorState& m = chip.motor(motor);
    switch (run.state) {
      case HomingState::Searching: {
        const bool onSwitch = run.direction < 0 ? m.leftSwitch : m.rightSwitch;
        if (onSwitch) {
          // Recorded before braking starts, as the motor still travels past this point.
          run.switchPoint = m.xActual;
          m.vTarget = 0;
          run.state = HomingState::Stopping;
        } else if (std::abs(static_cast<std::int64_t>(m.xActual) - run.startPosition) >=
                   kSearchRange) {
          // A leftward search from 0 gives up at -0x800000. The motor is still moving, so it is
          // braked in its restored mode.
          restore(m, run);
          stopSmoothly(m);
          run.state = HomingState::Failed;
        }
        break;
      }
      case HomingState::Stopping:
        if (m.vActual != 0) break;
        if ((run.request.mode & 2) != 0 && run.request.backOff != 0) {
          m.rampMode = RampMode::Ramp;
          // Subtracting the direction leads away from the switch: a leftward run that met it at
          // 1000 with a back-off of 200 targets 1200.
          m.xTarget = signExtend24(static_cast<std::uint32_t>(
              run.switchPoint - run.direction * static_cast<std::int32_t>(run.request.backOff)));
          m.braking = false;
          run.state = HomingState::BackingOff;
        } else {
          finish(m, run);
        }
        break;
      case HomingState::BackingOff:
        // Speed alone is not enough, since it is also zero before the move has begun.
        if (m.vActual == 0 && m.xActual == m.xTarget) finish(m, run);
        break;
      default: break;
    }
  }
}

bool Homing::active() const noexcept {
  return std::any_of(runs_.begin(), runs_.end(), [](const Run& r) { return running(r.state); });
}

bool Homing::active(int motor) const noexcept {
  return running(runs_[static_cast<std::size_t>(motor)].state);
}

std::array<std::uint8_t, kMotorCount> Homing::stateBytes() const noexcept {
  std::array<std::uint8_t, kMotorCount> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(runs_[i].state);
  return bytes;
}

}  // namespace kav::sim
