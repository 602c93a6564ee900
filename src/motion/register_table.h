// The TMC428 registers that the motion exports write and read: address, fields with their bit
// positions and widths, signedness, the unit conversion through the divisor cache, and the
// registers' effect on the cache. One row per register, read by one setter and one getter.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kav::motion {

enum class RegisterId : std::uint8_t {
  XTarget,
  XActual,
  VMin,
  VMax,
  VTarget,
  VActual,
  AMax,
  AActual,
  CoilCurrent,
  PmulPdiv,
  ConfRm,
  MaskFlag,
  PrDivUsrs,
  RefTolerance,
  XLatched,
  DgLowWord,
  DgHighWord,
  CoverPosLen,
  CoverDatagram,
  PowerDown,
  Switches,
  Smgp,
};

enum class Conversion : std::uint8_t {
  None,
  Velocity,      // Hz <-> velocity register, with the clock and the motor's pulse divisor
  Acceleration,  // Hz/s <-> acceleration register, with the clock and both divisors
};

struct Field {
  std::uint8_t shift;       // lowest datum bit of the field
  std::uint8_t writeWidth;  // bits the setter sends; 0 for a field that is only read
  std::uint8_t readWidth;   // bits the getter decodes; 0 for a field that is only written
  bool signedRead;          // the read bits are two's complement
  Conversion conversion;
  std::uint8_t forcedBits;  // set after masking on write (pmul's register form 128..255)
  bool zeroRaisedToOne;     // a written value of 0 (after masking) becomes 1
};

inline constexpr std::size_t kMostFields = 11;  // the stepper motor global parameters

struct Register {
  std::uint8_t address;  // motor bits and read bit 0
  bool global;           // always addressed with motor 0's selector
  // Fields 0 and 1 are the motor's pulse and ramp divisors: a successful write stores the bytes
  // as passed in the divisor cache, a successful read the values read.
  bool holdsDivisors;
  // Conversions on write use divisors 5 and 5 for motor numbers above 2 (coil current).
  bool defaultDivisorsBeyondMotor2;
  std::size_t fieldCount;
  std::array<Field, kMostFields> fields;
};

const Register& registerRow(RegisterId id) noexcept;

// Field indices of the rows that the single-field getters read.
namespace field {
inline constexpr std::size_t kConfRmLp = 0, kConfRmRefConf = 1, kConfRmRampMode = 2;
inline constexpr std::size_t kPrDivUsrsUsrs = 2;
inline constexpr std::size_t kSmgpLsmd = 10;
}  // namespace field

}  // namespace kav::motion
