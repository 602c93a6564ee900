// One motor of the TMC428: its registers and the ramp generator that moves it. Velocities are in
// the chip's velocity units, where v units are v * fclk / 2^(pulse_div + 16) steps per second,
// and a_max units change the velocity by a_max * fclk / 2^(ramp_div + 13) velocity units per
// second; so a v_max set in Hz with the library's conversions moves the motor at that step rate.
#pragma once
#include <cstdint>

namespace kav::sim {

enum class RampMode : std::uint8_t { Ramp = 0, Soft = 1, Velocity = 2, Hold = 3 };

// ref_conf bits (register 0x14, bits 11..8).
inline constexpr std::uint8_t kDisableStopLeft = 0x1;
inline constexpr std::uint8_t kDisableStopRight = 0x2;
inline constexpr std::uint8_t kSoftStop = 0x4;
inline constexpr std::uint8_t kLatchOnRight = 0x8;  // REF_RnL: x_latched follows the right switch

struct MotorState {
  // Registers. Positions are 24-bit values held sign-extended; velocities 12-bit signed.
  std::int32_t xTarget = 0;
  std::int32_t xActual = 0;
  std::uint32_t vMin = 0;
  std::uint32_t vMax = 0;
  std::int32_t vTarget = 0;
  std::int32_t vActual = 0;
  std::uint32_t aMax = 0;
  std::int32_t aActual = 0;
  std::uint32_t currentScaling = 0;  // is_agtat, is_aleat, is_v0, a_threshold
  std::uint32_t pmulPdiv = 0;
  std::uint8_t refConf = 0;
  RampMode rampMode = RampMode::Ramp;
  bool positionLatched = false;  // lp: x_latched holds a switch event not yet acknowledged
  std::uint32_t maskFlags = 0;
  std::uint8_t pulseDiv = 0;
  std::uint8_t rampDiv = 0;
  std::uint8_t usrs = 0;
  std::uint32_t refTolerance = 0;
  std::int32_t xLatched = 0;

  // Inputs, sampled before each step.
  bool leftSwitch = false;
  bool rightSwitch = false;

  bool braking = false;  // a ramp-mode move is slowing down for its target

  // Fractions carried between steps, so that long runs keep exact rates.
  std::int64_t positionPhase = 0;  // in 2^-(pulse_div+16) steps
  std::int64_t rampPhase = 0;      // in 2^-(ramp_div+13) velocity units
};

inline constexpr std::int32_t kVelocityLimit = 2047;

// 24-bit two's-complement helpers.
constexpr std::int32_t signExtend24(std::uint32_t v) noexcept {
  v &= 0xFFFFFFu;
  return (v & 0x800000u) != 0 ? static_cast<std::int32_t>(v) - 0x1000000
                              : static_cast<std::int32_t>(v);
}
constexpr std::int32_t signExtend12(std::uint32_t v) noexcept {
  v &= 0xFFFu;
  return (v & 0x800u) != 0 ? static_cast<std::int32_t>(v) - 0x1000 : static_cast<std::int32_t>(v);
}

// Advances the motor by `clocks` chip clock cycles: velocity toward what the ramp mode asks,
// within v_max and a_max, and the position by the velocity. A move in ramp mode ends exactly on
// x_target.
void stepMotor(MotorState& motor, std::uint32_t clocks) noexcept;

// Whether the motor is at rest where its mode wants it (nothing for the ramp generator to do).
bool motorAtRest(const MotorState& motor) noexcept;

// Steps needed to stop from the current velocity at a_max (for a smooth stop in ramp mode).
std::int32_t stoppingDistance(const MotorState& motor) noexcept;

}  // namespace kav::sim
