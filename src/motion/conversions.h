// Unit conversions between physical units (step frequency in Hz, its change in Hz per second)
// and TMC428 register values, and the search for the pmul/pdiv pair of an acceleration.
// Pure functions over values: the divisor cache is passed in by the callers.
#pragma once
#include <cstdint>

namespace kav::motion {

// x rounded to the nearest integer, a tie going to the even one (0.5 -> 0, 1.5 -> 2, 2.5 -> 2),
// whatever the floating-point rounding mode of the calling process.
double nearestEven(double x);

// The conversion result of x: the low 32 bits of nearestEven(x) as two's complement; 0 when x is
// not finite (a clock of 0), so that no value leads to an undefined float-to-integer conversion.
std::int32_t conversionResult(double x);

std::int32_t vmaxCalc(std::int16_t hz, std::uint32_t clk, std::uint8_t pulseDiv);
std::int32_t rhzCalc(std::int16_t v, std::uint32_t clk, std::uint8_t pulseDiv);
std::int32_t amaxCalc(std::uint16_t accel, std::uint32_t clk, std::uint8_t pulseDiv,
                      std::uint8_t rampDiv);
std::int32_t drhzCalc(std::int16_t a, std::uint32_t clk, std::uint8_t pulseDiv,
                      std::uint8_t rampDiv);
std::int32_t rhzFullstep(std::int16_t rhz, std::uint8_t usrs);
std::int32_t drhzFullstep(std::uint16_t drhz, std::uint8_t usrs);

// pmul in the library's form (register value minus 128: 0..127) and pdiv (0..13); both -1 when
// no pair fits.
struct PmulPdiv {
  std::int16_t pmul;
  std::int16_t pdiv;
};
PmulPdiv calcPmulPdiv(std::uint16_t amax, std::uint16_t pulseDiv, std::uint16_t rampDiv,
                      float pReduction);

}  // namespace kav::motion
