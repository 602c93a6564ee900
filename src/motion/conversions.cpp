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

// A clock of 0 would divide by zero: the value is not finite, and the result is 0.
std::int32_t vmaxCalc(std::int16_t hz, std::uint32_t clk, std::uint8_t pulseDiv) {
  if (clk == 0) return 0;
  return conversionResult(powerOfTwo(pulseDiv) * hz * 2048.0 * 32.0 / clk);
}

std::int32_t rhzCalc(std::int16_t v, std::uint32_t clk, std::uint8_t pulseDiv) {
  return conversionResult(clk / (powerOfTwo(pulseDiv) * kVelocityScale) * v);
}

std::int32_t amaxCalc(std::uint16_t accel, std::uint32_t clk, std::uint8_t pulseDiv,
                      std::uint8_t rampDiv) {
  if (clk == 0) return 0;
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
  constexpr PmulPdiv kNone{-1, -1};
  // A pmul fits only for 2^pdiv * 8 * p in [127.5, 255.5), that is p between 2^-10 and 2^5.
  // Inputs that put p far outside, or make it zero, negative or not a number (amax 0, a factor
  // 1 - p_reduction of 0 or below, a NaN or infinite p_reduction, a huge divisor difference),
  // fit nowhere: they are answered before any arithmetic could overflow, divide by zero or
  // compare a NaN, so that no floating-point exception is raised in a client that unmasks them.
  if (amax == 0 || !std::isfinite(pReduction)) return kNone;
  const double factor = 1.0 - static_cast<double>(pReduction);  // within (2^-25, 2^129) if > 0
  if (!(factor > 0.0)) return kNone;
  const int exponent = int{rampDiv} - int{pulseDiv};
  if (exponent > 200 || exponent < -200) return kNone;  // p below 2^-63 or above 2^169

  // From here on every value is finite and far from the ends of the double range.
  const double pIdeal = amax / (powerOfTwo(exponent) * 128.0);
  const double pReduced = factor * pIdeal;
  PmulPdiv found = kNone;
  for (int pdiv = 0; pdiv <= 13; ++pdiv) {
    // The window is tested on the rounded double; only a value inside it becomes an integer.
    const double m = nearestEven(powerOfTwo(pdiv) * (pReduced * 8.0) - 128.0);
    // The largest pdiv whose pmul fits wins.
    if (m >= 0.0 && m <= 127.0)
      found = {static_cast<std::int16_t>(m), static_cast<std::int16_t>(pdiv)};
  }
  return found;
}

}  // namespace kav::motion
