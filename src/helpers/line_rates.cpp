#include "helpers/line_rates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kavrilo.h"

namespace kav::helpers {

namespace {

struct LinearMotor {
  std::int64_t travel = 0;
  int vmaxHz = 0;
  int amaxHzPerS = 0;
};

struct LinearRates {
  std::vector<int> vmaxHz;
  std::vector<int> amaxHzPerS;
};

struct RateDivisors {
  std::uint8_t pulseDiv;
  std::uint8_t rampDiv;
};

// A rate and its register value, as the library converts them: rates scale with their register
// values, so shares are kept by register values in the same ratio.
struct RateScale {
  bool velocity;
  std::int32_t toRegister(int hz, const RateDivisors& d) const {
    return velocity ? vmax_calc(static_cast<std::int16_t>(hz), KAVRILO_DEFAULT_CLOCK_HZ, d.pulseDiv)
                    : amax_calc(static_cast<std::uint16_t>(hz), KAVRILO_DEFAULT_CLOCK_HZ,
                                d.pulseDiv, d.rampDiv);
  }
  std::int32_t fromRegister(std::int32_t value, const RateDivisors& d) const {
    return velocity
               ? rhz_calc(static_cast<std::int16_t>(value), KAVRILO_DEFAULT_CLOCK_HZ, d.pulseDiv)
               : drhz_calc(static_cast<std::int16_t>(value), KAVRILO_DEFAULT_CLOCK_HZ, d.pulseDiv,
                           d.rampDiv);
  }
};

const RateScale kVelocity{true};
const RateScale kAcceleration{false};

double shareOf(const LinearMotor& m, std::int64_t longest) {
  return static_cast<double>(std::abs(m.travel)) / static_cast<double>(longest);
}

// The largest lead register value of a rate: no motor above its own register value at its share.
double leadRegister(const std::vector<LinearMotor>& motors, std::int64_t longest,
                    const RateScale& scale, const RateDivisors& divisors, int LinearMotor::*own) {
  double lead = 1e18;
  for (const auto& m : motors)
    if (m.travel != 0)
      lead = std::min(lead, std::floor(scale.toRegister(m.*own, divisors) / shareOf(m, longest)));
  return lead;
}

// Each motor's register value at its share of `lead` (at least 1: a short travel's share may
// round to nothing), and the rate it stands for. A motor that does not travel keeps its own.
std::vector<int> sharedRates(const std::vector<LinearMotor>& motors, std::int64_t longest,
                             double lead, const RateScale& scale, const RateDivisors& divisors,
                             int LinearMotor::*own) {
  std::vector<int> rates;
  for (const auto& m : motors) {
    if (m.travel == 0) {
      rates.push_back(m.*own);
      continue;
    }
    const double share = shareOf(m, longest);
    const auto value = std::max(1, static_cast<std::int32_t>(std::floor(lead * share + 0.5)));
    rates.push_back(scale.fromRegister(value, divisors));
  }
  return rates;
}

// The time a move of `distance` steps takes at v_max `v` and a_max `a`, braking as it sped up.
double moveSeconds(double distance, double v, double a) {
  if (distance <= 0.0) return 0.0;
  if (v <= 0.0 || a <= 0.0) return 1e30;
  return distance >= v * v / a ? distance / v + v / a : 2.0 * std::sqrt(distance / a);
}

// The velocity registers are coarse for a slow motor (one register value is some per cent of
// it), and so are the accelerations' at small values: the shares alone can leave a motor
// arriving a tenth of a second off the others. So each motor's v_max is then the register value
// (either side of its share, within its own v_max) whose move takes closest to the longest
// travel's, and the spread of the arrivals that remains is returned.
double matchArrivals(const std::vector<LinearMotor>& motors, const RateDivisors& divisors,
                     std::size_t lead, std::vector<int>& vmax, const std::vector<int>& amax) {
  const double total =
      moveSeconds(static_cast<double>(std::abs(motors[lead].travel)), vmax[lead], amax[lead]);
  double spread = 0.0;
  for (std::size_t i = 0; i < motors.size(); ++i) {
    const double distance = static_cast<double>(std::abs(motors[i].travel));
    if (i == lead || distance == 0.0) continue;
    const std::int32_t around = kVelocity.toRegister(vmax[i], divisors);
    const std::int32_t ownTop = kVelocity.toRegister(motors[i].vmaxHz, divisors);
    double best = std::fabs(moveSeconds(distance, vmax[i], amax[i]) - total);
    for (std::int32_t value = std::max(1, around - 2); value <= std::min(ownTop, around + 2);
         ++value) {
      const int hz = kVelocity.fromRegister(value, divisors);
      const double off = std::fabs(moveSeconds(distance, hz, amax[i]) - total);
      if (off < best) {
        best = off;
        vmax[i] = hz;
      }
    }
    spread = std::max(spread, best);
  }
  return spread;
}

LinearRates linearRates(const std::vector<LinearMotor>& motors, std::uint8_t pulseDiv,
                        std::uint8_t rampDiv) {
  const RateDivisors divisors{pulseDiv, rampDiv};
  std::int64_t longest = 0;
  std::size_t lead = 0;
  for (std::size_t i = 0; i < motors.size(); ++i)
    if (std::abs(motors[i].travel) > longest) {
      longest = std::abs(motors[i].travel);
      lead = i;
    }
  LinearRates rates;
  if (longest == 0) {
    for (const auto& m : motors) {
      rates.vmaxHz.push_back(m.vmaxHz);
      rates.amaxHzPerS.push_back(m.amaxHzPerS);
    }
    return rates;
  }
  const double topVelocity =
      leadRegister(motors, longest, kVelocity, divisors, &LinearMotor::vmaxHz);
  const double topAcceleration =
      leadRegister(motors, longest, kAcceleration, divisors, &LinearMotor::amaxHzPerS);
  if (!(topVelocity >= 1.0) || !(topAcceleration >= 1.0)) return {};
  rates.amaxHzPerS = sharedRates(motors, longest, topAcceleration, kAcceleration, divisors,
                                 &LinearMotor::amaxHzPerS);
  // The lead's speed: the fastest whose shares let the motors arrive closest together, trying
  // down to three quarters of the fastest the motors' own v_max allow.
  double bestSpread = 1e30;
  for (double value = topVelocity; value >= std::max(1.0, std::floor(topVelocity * 0.75));
       value -= 1.0) {
    std::vector<int> vmax =
        sharedRates(motors, longest, value, kVelocity, divisors, &LinearMotor::vmaxHz);
    const double spread = matchArrivals(motors, divisors, lead, vmax, rates.amaxHzPerS);
    if (spread + 1e-4 < bestSpread) {
      bestSpread = spread;
      rates.vmaxHz = vmax;
    }
  }
  return rates;
}

}  // namespace

bool planLine(std::size_t count, const std::int32_t* travel, const std::int32_t* ownVmaxHz,
              const std::int32_t* ownAmaxHzPerS, std::uint8_t pulseDiv, std::uint8_t rampDiv,
              std::int32_t* vmaxHz, std::int32_t* amaxHzPerS) {
  std::vector<LinearMotor> motors;
  for (std::size_t i = 0; i < count; ++i)
    motors.push_back({travel[i], ownVmaxHz[i], ownAmaxHzPerS[i]});
  const LinearRates rates = linearRates(motors, pulseDiv, rampDiv);
  if (rates.vmaxHz.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    vmaxHz[i] = rates.vmaxHz[i];
    amaxHzPerS[i] = rates.amaxHzPerS[i];
  }
  return true;
}

}  // namespace kav::helpers
