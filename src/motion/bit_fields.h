// Two's-complement views of register bit fields, and the low bits of wider values: the only
// places where an unsigned bit pattern becomes a signed number, written so that every value is
// defined (no out-of-range conversion, no shift of a negative number).
#pragma once
#include <cstdint>

namespace kav::motion {

// The low `width` bits of `value` (width 0..32).
constexpr std::uint32_t lowBits(std::uint32_t value, unsigned width) {
  return width >= 32 ? value : value & ((std::uint32_t{1} << width) - 1u);
}

// The `width`-bit field `value` read as two's complement (width 1..32).
constexpr std::int32_t signExtend(std::uint32_t value, unsigned width) {
  const std::uint32_t field = lowBits(value, width);
  const std::uint32_t signBit = std::uint32_t{1} << (width - 1);
  if ((field & signBit) == 0) return static_cast<std::int32_t>(field);
  // -(2^width - field), computed in 64 bits so that width 32 stays in range.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(field) - (std::int64_t{1} << width));
}

constexpr std::int16_t asInt16(std::uint32_t bits) {
  return static_cast<std::int16_t>(signExtend(bits, 16));
}

// The 24-bit datum hi:mid:lo sign-extended from bit 23.
constexpr std::int32_t makes24bit(std::uint8_t hi, std::uint8_t mid, std::uint8_t lo) {
  return signExtend(std::uint32_t{hi} << 16 | std::uint32_t{mid} << 8 | lo, 24);
}

// The 12-bit value (hi AND 0x0F):lo sign-extended from bit 11; the upper nibble of hi is ignored.
constexpr std::int16_t makes12bit(std::uint8_t hi, std::uint8_t lo) {
  return static_cast<std::int16_t>(signExtend(std::uint32_t{hi} << 8 | lo, 12));
}

}  // namespace kav::motion
