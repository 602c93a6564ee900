#include "motion/conversions.h"

#include <cmath>

#include "motion/bit_fields.h"

namespace kav::motion {
namespace {

constexpr double kTwoTo32 = 4294967296.0;
// 2048 x 32: the microstep pulses per velocity register step and clock division of the TMC428.
constexpr double kVelocityScale = 2048.0 * 32.0;
constexpr int kAccelerationExponent = 29;

double powerOfTwo(int exponent) { return std::ldexp(1.0, exponent); }

}  // namespace

double nearestEven(double x) {
  // std::round ignores the rounding mode; r - x is exact (the two lie within a factor of two of
  // each other, or r is 0), so a tie is recognised exactly.
  double r = std::round(x);
  const double offset = r - x;
  if (std::fabs(offset) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, offset);
  return r;
}

std::int32_t conversionResult(double x) {
  if (!std::isfinite(x)) return 0;
  double low = std::fmod(nearestEven(x), kTwoTo32);  // exact, in (-2^32, 2^32)
  if (low < 0) low += kTwoTo32;                      // exact, in (0, 2^32)
  return signExtend(static_cast<std::uint32_t>(low), 32);
}

std::int32_t vmaxCalc(std::int16_t hz, std::uint32_t clk, std::uint8_t pulseDiv) {
  return conversionResult(powerOfTwo(pulseDiv) * hz * 2048.0 * 32.0 / clk);
}

std::int32_t rhzCalc(std::int16_t v, std::uint32_t clk, std::uint8_t pulseDiv) {
  return conversionResult(clk / (powerOfTwo(pulseDiv) * kVelocityScale) * v);
}

std::int32_t amaxCalc(std::uint16_t accel, std::uint32_t clk, std::uint8_t pulseDiv,
                      std::uint8_t rampDiv) {
  const double scale = powerOfTwo(pulseDiv + rampDiv + kAccelerationExponent);
  return conversionResult((accel / static_cast<double>(clk)) * (scale / clk));
}

std::int32_t drhzCalc(std::int16_t a, std::uint32_t clk, std::uint8_t pulseDiv,
                      std::uint8_t rampDiv) {
  const double scale = powerOfTwo(pulseDiv + rampDiv + kAccelerationExponent);
  const double f = clk;
  return conversionResult(f * (f * (a / scale)));
}

std::int32_t rhzFullstep(std::int16_t rhz, std::uint8_t usrs) {
  return conversionResult(rhz / powerOfTwo(usrs & 7));
}

std::int32_t drhzFullstep(std::uint16_t drhz, std::uint8_t usrs) {
  return conversionResult(drhz / powerOfTwo(usrs & 7));
}

PmulPdiv calcPmulPdiv(std::uint16_t amax, std::uint16_t pulseDiv, std::uint16_t rampDiv,
                      float pReduction) {
  // A huge divisor difference makes the power 0 or infinite, and amax 0 over 0 or a NaN factor
  // makes p NaN: every such candidate fails the window test below, which is made on the double.
  const double pIdeal = amax / (powerOfTwo(int{rampDiv} - int{pulseDiv}) * 128.0);
  const double pReduced = (1.0 - static_cast<double>(pReduction)) * pIdeal;
  PmulPdiv found{-1, -1};
  for (int pdiv = 0; pdiv <= 13; ++pdiv) {
    const double m = nearestEven(powerOfTwo(pdiv) * (pReduced * 8.0) - 128.0);
    // The largest pdiv whose pmul fits wins.
    if (m >= 0.0 && m <= 127.0) found = {static_cast<std::int16_t>(m), static_cast<std::int16_t>(pdiv)};
  }
  return found;
}

}  // namespace kav::motion
