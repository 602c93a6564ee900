// The bus clock of the board's I2C master: one SCL period lasts `high` + `low` periods of its
// 60 MHz reference. Set and read as the two counts or as a frequency in hertz.
#pragma once
#include <cstdint>

namespace kav::i2c {

inline constexpr std::uint32_t kSclReferenceHz = 60'000'000;
// Valid periods: 60 reference periods (1 MHz) to 120000 (500 Hz).
inline constexpr std::uint32_t kMinSclPeriod = 60;
inline constexpr std::uint32_t kMaxSclPeriod = 120'000;

// 60 MHz divided by `divisor`, to the nearest integer with halves going to the even neighbour;
// 0 for a divisor of 0. Exact integer arithmetic: the same result as the rounded floating-point
// quotient, whatever rounding mode or exception mask the client has set on the FPU.
std::uint32_t referenceQuotient(std::uint32_t divisor) noexcept;

std::int32_t setSclCounts(std::uint16_t high, std::uint16_t low, std::uint32_t timeout);
std::int32_t getSclCounts(std::uint16_t* high, std::uint16_t* low, std::uint32_t timeout);
std::int32_t setSclFrequency(std::uint32_t hertz, std::uint32_t timeout);
std::int32_t getSclFrequency(std::uint32_t* hertz, std::uint32_t timeout);

}  // namespace kav::i2c
