// The TMC428 motion controller: the register file of three motors, the global registers and the
// on-chip RAM, reached by 32-bit datagrams (address byte, 24-bit datum) that each answer with
// the status byte; and the ramp generators, run by the chip clock.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "board/motor_ramp.h"

namespace kav::sim {

inline constexpr std::uint32_t kDefaultChipClock = 12000000;
inline constexpr int kMotorCount = 3;
inline constexpr std::size_t kRamWords = 64;
inline constexpr std::size_t kDriverTableWords = 32;  // the first half of the RAM

// Register indices (address bits 4..1) of a motor's register set.
enum class MotorRegister : std::uint8_t {
  XTarget = 0,
  XActual,
  VMin,
  VMax,
  VTarget,
  VActual,
  AMax,
  AActual,
  CurrentScaling,
  PmulPdiv,
  RefConfRampMode,
  InterruptMaskFlags,
  PulseRampDivUsrs,
  RefTolerance,
  XLatched,
  UstepCount,
};

// Global register addresses (motor bits 11).
inline constexpr std::uint8_t kDatagramLowWord = 0x60;
inline constexpr std::uint8_t kDatagramHighWord = 0x62;
inline constexpr std::uint8_t kCoverPositionLength = 0x64;
inline constexpr std::uint8_t kCoverDatagram = 0x66;
inline constexpr std::uint8_t kPowerDown = 0x70;
inline constexpr std::uint8_t kReferenceSwitches = 0x7C;
inline constexpr std::uint8_t kGlobalParameters = 0x7E;

// Where a motor's reference switches sit: a left switch is active at and below its position,
// a right switch at and above it. No position: the switch is not fitted.
struct SwitchPositions {
  std::optional<std::int32_t> left;
  std::optional<std::int32_t> right;
};

struct DatagramAnswer {
  std::uint8_t status = 0;
  std::uint32_t datum = 0;  // what a read returns; 0 for a write
};

class Tmc428 {
 public:
  explicit Tmc428(std::uint32_t clockHz = kDefaultChipClock) noexcept;

  // One datagram: bit 0 of `address` set reads, clear writes `datum` (24 bits).
  DatagramAnswer datagram(std::uint8_t address, std::uint32_t datum) noexcept;

  // Register access by motor and index, as the datagrams do it.
  void writeMotorRegister(int motor, MotorRegister reg, std::uint32_t datum) noexcept;
  std::uint32_t readMotorRegister(int motor, MotorRegister reg) const noexcept;
  void writeGlobal(std::uint8_t address, std::uint32_t datum) noexcept;
  std::uint32_t readGlobal(std::uint8_t address) const noexcept;

  // The status byte: bit 7 INT, 6 CDGW, then per motor n (from 0) bit 2n+1 its left reference
  // switch and bit 2n x_actual = x_target.
  std::uint8_t status() const noexcept;

  // Runs the chip for `clocks` cycles; the ramp generators move the motors.
  void run(std::uint32_t clocks) noexcept;
  bool atRest() const noexcept;

  std::uint32_t clockHz() const noexcept { return clockHz_; }
  MotorState& motor(int m) noexcept { return motors_[static_cast<std::size_t>(m)]; }
  const MotorState& motor(int m) const noexcept { return motors_[static_cast<std::size_t>(m)]; }
  void setSwitchPositions(int m, const SwitchPositions& positions) noexcept;
  const SwitchPositions& switchPositions(int m) const noexcept {
    return switches_[static_cast<std::size_t>(m)];
  }
  std::array<std::uint32_t, kRamWords>& ram() noexcept { return ram_; }

  // The global parameter register 0x7E, the last motor of the driver chain in its bits 1..0.
  std::uint32_t globalParameters() const noexcept { return globalParameters_; }

 private:
  void sampleSwitches(int m) noexcept;

  std::uint32_t clockHz_;
  std::array<MotorState, kMotorCount> motors_{};
  std::array<SwitchPositions, kMotorCount> switches_{};
  std::array<std::uint32_t, kRamWords> ram_{};
  std::uint32_t datagramLow_ = 0;
  std::uint32_t datagramHigh_ = 0;
  std::uint32_t coverPositionLength_ = 0;
  std::uint32_t coverDatagram_ = 0;
  bool coverWaiting_ = false;
  std::uint32_t powerDown_ = 0;
  std::uint32_t globalParameters_ = 0;
};

}  // namespace kav::sim
