/*
 * Decodes each datagram's address byte into a RAM word, a global register or a motor register,
 * reads or writes it, and answers with the status byte. Writes store masked fields in MotorState
 * or in the chip's own members; motion happens only in run, through stepMotor. The switch flags in
 * MotorState are a cached result of sampleSwitches, which therefore follows each change of
 * position or switch placement made here. status and readGlobal report the cached flags and do not
 * compare positions with switches themselves.
 */
#include "board/tmc428.h"

namespace kav::sim {

namespace {
constexpr std::uint8_t kReadBit = 0x01;
// Tested before the motor bits: with it set, bits 6..1 are one RAM index, not a motor and a
// register.
constexpr std::uint8_t kRamSelect = 0x80;
constexpr std::uint32_t k24Bits = 0xFFFFFF;

// The cast to unsigned keeps the two's complement bits, so -2 becomes 0xFFFFFE.
std::uint32_t field24(std::int32_t v) noexcept { return static_cast<std::uint32_t>(v) & k24Bits; }
std::uint32_t field12(std::int32_t v) noexcept { return static_cast<std::uint32_t>(v) & 0xFFFu; }
}  // namespace

Tmc428::Tmc428(std::uint32_t clockHz) noexcept
    : clockHz_(clockHz == 0 ? kDefaultChipClock : clockHz) {}

DatagramAnswer Tmc428::datagram(std::uint8_t address, std::uint32_t datum) noexcept {
  const bool read = (address & kReadBit) != 0;
  DatagramAnswer answer;
  if ((address & kRamSelect) != 0) {
    // Six bits cover all 64 words, so the index needs no range check. Address 0x85 reads word 2.
    auto& word = ram_[(address >> 1) & 0x3F];
    if (read) {
      answer.datum = word;
    } else {
      // Keeps two six-bit fields, bits 13..8 and 5..0; the other bits read back as 0.
      word = datum & 0x3F3F;
    }
  } else {
    // Address 0x25 gives smda 1 and index 2 with the read bit set: a read of motor 1's VMin.
    const int smda = (address >> 5) & 3;
    const auto index = static_cast<std::uint8_t>((address >> 1) & 0x0F);
    if (smda == 3) {
      // The mask drops the read bit, so 0x7E and 0x7F both reach kGlobalParameters.
      const auto global = static_cast<std::uint8_t>(address & 0x7E);
      if (read) {
        answer.datum = readGlobal(global);
      } else {
        writeGlobal(global, datum);
      }
    } else if (read) {
      answer.datum = readMotorRegister(smda, static_cast<MotorRegister>(index));
    } else {
      writeMotorRegister(smda, static_cast<MotorRegister>(index), datum);
    }
  }
  // Taken after the access, so a write shows in its own answer: an XTarget equal to XActual sets
  // that motor's bit at once.
  answer.status = status();
  return answer;
}

// `motor` must be 0 to 2 and is not checked here; datagram keeps to this by sending 3 to the
// global registers.
void Tmc428::writeMotorRegister(int motor, MotorRegister reg, std::uint32_t d) noexcept {
  MotorState& m = motors_[static_cast<std::size_t>(motor)];
  switch (reg) {
    case MotorRegister::XTarget:
      m.xTarget = signExtend24(d);
      m.braking = false;  // a new target: the ramp is planned afresh
      break;
    case MotorRegister::XActual:
      m.xActual = signExtend24(d);
      m.positionPhase = 0;
      // Without this the status byte would show the switches of the old position until the next
      // run.
      sampleSwitches(motor);
      break;
    // Limits are unsigned, 0 to 2047, while VTarget and VActual are signed 12-bit values.
    case MotorRegister::VMin: m.vMin = d & 0x7FF; break;
    case MotorRegister::VMax: m.vMax = d & 0x7FF; break;
    case MotorRegister::VTarget: m.vTarget = signExtend12(d); break;
    case MotorRegister::VActual: m.vActual = signExtend12(d); break;
    case MotorRegister::AMax: m.aMax = d & 0x7FF; break;
    case MotorRegister::AActual: break;  // read-only
    case MotorRegister::CurrentScaling: m.currentScaling = d & 0x7777FF; break;
    case MotorRegister::PmulPdiv: m.pmulPdiv = d & 0xFF0F; break;
    case MotorRegister::RefConfRampMode:
      // A datum of 0x0402 gives refConf 4 and ramp mode 2.
      m.refConf = static_cast<std::uint8_t>((d >> 8) & 0x0F);
      m.rampMode = static_cast<RampMode>(d & 3);
      m.positionLatched = false;  // writing the register acknowledges the latch
      break;
    case MotorRegister::InterruptMaskFlags: m.maskFlags = d & 0xFFFF; break;
    case MotorRegister::PulseRampDivUsrs:
      m.pulseDiv = static_cast<std::uint8_t>((d >> 12) & 0x0F);
      m.rampDiv = static_cast<std::uint8_t>((d >> 8) & 0x0F);
      m.usrs = static_cast<std::uint8_t>(d & 7);
      m.positionPhase = 0;
      m.rampPhase = 0;
      break;
    case MotorRegister::RefTolerance: m.refTolerance = d & 0xFFF; break;
    case MotorRegister::XLatched: m.xLatched = signExtend24(d); break;
    case MotorRegister::UstepCount: break;  // follows the position
  }
}

std::uint32_t Tmc428::readMotorRegister(int motor, MotorRegister reg) const noexcept {
  const MotorState& m = motors_[static_cast<std::size_t>(motor)];
  switch (reg) {
    case MotorRegister::XTarget: return field24(m.xTarget);
    case MotorRegister::XActual: return field24(m.xActual);
    case MotorRegister::VMin: return m.vMin;
    case MotorRegister::VMax: return m.vMax;
    case MotorRegister::VTarget: return field12(m.vTarget);
    case MotorRegister::VActual: return field12(m.vActual);
    case MotorRegister::AMax: return m.aMax;
    case MotorRegister::AActual: return field12(m.aActual);
    case MotorRegister::CurrentScaling: return m.currentScaling;
    case MotorRegister::PmulPdiv: return m.pmulPdiv;
    case MotorRegister::RefConfRampMode:
      // The latch flag is bit 16, above the stored fields: refConf 4 and mode 2 read as 0x10402
      // once a position is latched.
      return (m.positionLatched ? 0x10000u : 0u) | static_cast<std::uint32_t>(m.refConf) << 8 |
             static_cast<std::uint32_t>(m.rampMode);
    case MotorRegister::InterruptMaskFlags: return m.maskFlags;
    case MotorRegister::PulseRampDivUsrs:
      return static_cast<std::uint32_t>(m.pulseDiv) << 12 |
             static_cast<std::uint32_t>(m.rampDiv) << 8 | m.usrs;
    case MotorRegister::RefTolerance: return m.refTolerance;
    case MotorRegister::XLatched: return field24(m.xLatched);
    // The low byte of the position, so it wraps every 256 microsteps; position -1 reads as 255.
    case MotorRegister::UstepCount: return static_cast<std::uint32_t>(m.xActual) & 0xFF;
  }
  // Reached only by a value outside the enumeration; a datagram's four-bit index always names an
  // enumerator.
  return 0;
}

void Tmc428::writeGlobal(std::uint8_t address, std::uint32_t d) noexcept {
  d &= k24Bits;
  switch (address) {
    case kDatagramLowWord: datagramLow_ = d; break;
    case kDatagramHighWord: datagramHigh_ = d; break;
    case kCoverPositionLength: coverPositionLength_ = d & 0x3F1F; break;
    case kCoverDatagram:
      coverDatagram_ = d;
      coverWaiting_ = true;  // sent to the driver chain with the next datagram cycle
      break;
    case kPowerDown: powerDown_ = d; break;
    case kGlobalParameters: globalParameters_ = d & 0x31FFFF; break;
    default: break;  // reserved and read-only addresses
  }
}

std::uint32_t Tmc428::readGlobal(std::uint8_t address) const noexcept {
  switch (address) {
    case kDatagramLowWord: return datagramLow_;
    case kDatagramHighWord: return datagramHigh_;
    // Bit 23 lies outside the stored mask 0x3F1F, so the waiting flag cannot collide with the
    // register's contents.
    case kCoverPositionLength: return (coverWaiting_ ? 0x800000u : 0u) | coverPositionLength_;
    case kCoverDatagram: return coverDatagram_;
    case kPowerDown: return powerDown_;
    case kReferenceSwitches: {
      // Two bits per motor, left above right: motor 2 with both switches active gives 0x30.
      std::uint32_t bits = 0;
      for (int m = 0; m < kMotorCount; ++m) {
        const MotorState& s = motors_[static_cast<std::size_t>(m)];
        bits |= (s.leftSwitch ? 2u : 0u) << (2 * m);
        bits |= (s.rightSwitch ? 1u : 0u) << (2 * m);
      }
      return bits;
    }
    case kGlobalParameters: return globalParameters_;
    default: return 0;
  }
}

// With motors 0 and 1 on target, motor 2 not, motor 1's left switch active and a cover datagram
// waiting, the byte is 0x01 + 0x04 + 0x08 + 0x40 = 0x4D.
std::uint8_t Tmc428::status() const noexcept {
  std::uint32_t bits = 0;
  bool interrupt = false;
  for (int m = 0; m < kMotorCount; ++m) {
    const MotorState& s = motors_[static_cast<std::size_t>(m)];
    bits |= (s.xActual == s.xTarget ? 1u : 0u) << (2 * m);
    bits |= (s.leftSwitch ? 2u : 0u) << (2 * m);
    // The high byte masks the low byte: 0x0404 raises the interrupt bit, 0x0400 or 0x0004 alone
    // does not.
    interrupt = interrupt || ((s.maskFlags >> 8) & s.maskFlags & 0xFF) != 0;
  }
  if (coverWaiting_) bits |= 0x40;
  if (interrupt) bits |= 0x80;
  return static_cast<std::uint8_t>(bits);
}

void Tmc428::sampleSwitches(int m) noexcept {
  MotorState& s = motors_[static_cast<std::size_t>(m)];
  const SwitchPositions& at = switches_[static_cast<std::size_t>(m)];
  // Read before the flags are overwritten, to detect the edge. It uses the present refConf, so
  // selecting a switch that is already active latches nothing.
  const bool wasLatchSwitch = (s.refConf & kLatchOnRight) != 0 ? s.rightSwitch : s.leftSwitch;
  s.leftSwitch = at.left.has_value() && s.xActual <= *at.left;
  s.rightSwitch = at.right.has_value() && s.xActual >= *at.right;
  const bool latchSwitch = (s.refConf & kLatchOnRight) != 0 ? s.rightSwitch : s.leftSwitch;
  // Only the change to active latches, so a motor resting on the switch keeps its first latched
  // position. The value is the position at sampling, which may lie beyond the switch.
  if (latchSwitch && !wasLatchSwitch) {
    s.xLatched = s.xActual;
    s.positionLatched = true;
  }
}

void Tmc428::setSwitchPositions(int m, const SwitchPositions& positions) noexcept {
  switches_[static_cast<std::size_t>(m)] = positions;
  sampleSwitches(m);
}

// Even a call with 0 clocks clears the waiting cover datagram. Each motor is stepped before it is
// sampled, so the flags match its new position.
void Tmc428::run(std::uint32_t clocks) noexcept {
  coverWaiting_ = false;
  for (int m = 0; m < kMotorCount; ++m) {
    stepMotor(motors_[static_cast<std::size_t>(m)], clocks);
    sampleSwitches(m);
  }
}

bool Tmc428::atRest() const noexcept {
  for (const MotorState& m : motors_) {
    if (!motorAtRest(m)) return false;
  }
  // A waiting cover datagram counts as unfinished work, since only run clears it.
  return !coverWaiting_;
}

}  // namespace kav::sim
