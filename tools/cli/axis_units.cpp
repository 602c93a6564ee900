/*
 * Converts between user units, microsteps and the board's rate registers. Positions go to steps
 * through stepsOf, which rounds, and come back through userOf. Rates go from units to whole Hz, to
 * a register value and back again, so that rateOnBoard can report what the board will run. Values
 * out of range are turned away before they are narrowed to integers.
 */
#include "axis_units.h"

#include <cmath>

#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace kavcli {

namespace {

// x rounded to the nearest integer, a tie going to the even one, as the library rounds.
double nearestEven(double x) {
  // std::round sends ties away from zero, so an odd result of a tie is moved back by one: 2.5
  // gives 3, then 2; -2.5 gives -3, then -2; 3.5 stays at 4.
  double r = std::round(x);
  const double offset = r - x;
  if (std::fabs(offset) == 0.5 && std::fmod(r, 2.0) != 0.0) r -= std::copysign(1.0, offset);
  return r;
}

struct RateRegister {
  const char* unit;
  std::int32_t (*toRegister)(std::int32_t hz, const RateDivisors& d);
  std::int32_t (*fromRegister)(std::int32_t value, const RateDivisors& d);
};

const RateRegister& registerOf(RateKind kind) {
  static const RateRegister velocity{
      "Hz",
      [](std::int32_t hz, const RateDivisors& d) {
        // The Hz are cut to 16 bits, so rateOnBoard calls this only after its limit check.
        return vmax_calc(static_cast<std::int16_t>(hz), d.clockHz, d.pulseDiv);
      },
      [](std::int32_t v, const RateDivisors& d) {
        return rhz_calc(static_cast<std::int16_t>(v), d.clockHz, d.pulseDiv);
      }};
  static const RateRegister acceleration{
      "Hz/s",
      [](std::int32_t hz, const RateDivisors& d) {
        return amax_calc(static_cast<std::uint16_t>(hz), d.clockHz, d.pulseDiv, d.rampDiv);
      },
      [](std::int32_t a, const RateDivisors& d) {
        return drhz_calc(static_cast<std::int16_t>(a), d.clockHz, d.pulseDiv, d.rampDiv);
      }};
  return kind == RateKind::Velocity ? velocity : acceleration;
}

}  // namespace

std::optional<std::int32_t> stepsOf(const AxisScale& scale, double user) {
  // The sign is its own inverse, so it multiplies here as in userOf: with 1000 steps per unit,
  // offset 5 and sign -1, 7 units become step -2000.
  const double steps = nearestEven((user - scale.offset) * scale.stepsPerUnit * scale.sign);
  if (!std::isfinite(steps) || steps > kMaxPositionSteps || steps < kMinPositionSteps)
    return std::nullopt;
  return static_cast<std::int32_t>(steps);
}

double userOf(const AxisScale& scale, std::int32_t steps) {
  return scale.sign * (steps / scale.stepsPerUnit) + scale.offset;
}

// The nearest step may lie just past the limit: with 4 steps per unit, no offset and an upper
// limit of 0.2, step 1 is at 0.25, so step 0 is returned.
std::optional<std::int32_t> limitStepOf(const AxisScale& scale, double limit, bool upper) {
  const auto steps = stepsOf(scale, limit);
  if (!steps) return steps;
  const double reached = userOf(scale, *steps);
  if (upper ? reached <= limit : reached >= limit) return steps;
  // One step back inside: the user position falls as the steps go against the sign.
  const std::int64_t inside =
      static_cast<std::int64_t>(*steps) + (upper ? -scale.sign : scale.sign);
  if (inside > kMaxPositionSteps || inside < kMinPositionSteps) return std::nullopt;
  return static_cast<std::int32_t>(inside);
}

double stepRateOf(const AxisScale& scale, double unitsPerSecond) {
  return unitsPerSecond * scale.stepsPerUnit;
}

double unitRateOf(const AxisScale& scale, double stepsPerSecond) {
  return stepsPerSecond / scale.stepsPerUnit;
}

std::optional<RateOnBoard> rateOnBoard(RateKind kind, const AxisScale& scale, double units,
                                       const RateDivisors& divisors, std::string& why) {
  const RateRegister& reg = registerOf(kind);
  const double hz = nearestEven(stepRateOf(scale, units));
  if (!std::isfinite(units) || !(units > 0.0)) {
    why = "must be a number above 0";
    return std::nullopt;
  }
  // The same limits as the checked setters: a rate within them runs as set and reads back so.
  std::int32_t maxVelocity = 0;
  std::int32_t maxAcceleration = 0;
  if (kavrilo_limits_at(divisors.pulseDiv, divisors.rampDiv, &maxVelocity, &maxAcceleration) !=
      SUCCESS) {
    why = "cannot be checked at divisors " + std::to_string(divisors.pulseDiv) + " and " +
          std::to_string(divisors.rampDiv);
    return std::nullopt;
  }
  const std::int32_t largest = kind == RateKind::Velocity ? maxVelocity : maxAcceleration;
  if (!(hz <= largest)) {
    // The rate can be huge or infinite here; fmin caps it so that the cast in the message stays
    // defined.
    why = "is " + std::to_string(static_cast<long long>(std::fmin(hz, 1e18))) + " " + reg.unit +
          " at this scale; the board's register holds at most " + std::to_string(largest) + " " +
          reg.unit;
    return std::nullopt;
  }
  RateOnBoard rate;
  rate.askedHz = static_cast<std::int32_t>(hz);
  rate.registerValue = reg.toRegister(rate.askedHz, divisors);
  rate.actualHz = reg.fromRegister(rate.registerValue, divisors);
  // A rate above 0 can still become register value 0, so the message gives the rate of register
  // value 1 as the smallest.
  if (rate.registerValue <= 0) {
    why = "is below the smallest rate the board runs at this scale (" +
          std::to_string(reg.fromRegister(1, divisors)) + " " + reg.unit + ")";
    return std::nullopt;
  }
  rate.actualUnits = unitRateOf(scale, rate.actualHz);
  // Takes in both roundings, to whole Hz and to a register step; positive when the board runs
  // faster than asked.
  rate.error = rate.actualUnits - units;
  return rate;
}

}  // namespace kavcli
