/*
 * Works out the rates at which several motors run a straight line together, and measures from
 * samples how well a run kept to it. linearRates leaves the rates to kavrilo_line_rates, then
 * checks how closely they match each motor's share of the travel. lineDeviation needs none of that
 * result, only the samples, starts and targets.
 */
#include "linear_move.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace kavcli {

LinearRates linearRates(const std::vector<LinearMotor>& motors, const RateDivisors& divisors,
                        std::string& why) {
  std::vector<std::int32_t> travel;
  std::vector<std::int32_t> ownVmax;
  std::vector<std::int32_t> ownAmax;
  for (const auto& m : motors) {
    travel.push_back(static_cast<std::int32_t>(m.travel));
    ownVmax.push_back(m.vmaxHz);
    ownAmax.push_back(m.amaxHzPerS);
  }
  LinearRates rates;
  rates.vmaxHz.resize(motors.size());
  rates.amaxHzPerS.resize(motors.size());
  const std::int32_t result = kavrilo_line_rates(
      static_cast<std::uint8_t>(motors.size()), travel.data(), ownVmax.data(), ownAmax.data(),
      divisors.pulseDiv, divisors.rampDiv, rates.vmaxHz.data(), rates.amaxHzPerS.data());
  if (result != SUCCESS) {
    why = "a motor's own v_max or a_max is 0: give it one ('kavrilo params set')";
    return {};
  }
  // How far the registers leave a travelling motor's share of the rates off its share of the
  // travel.
  std::size_t lead = 0;
  for (std::size_t i = 0; i < motors.size(); ++i)
    if (std::abs(motors[i].travel) > std::abs(motors[lead].travel)) lead = i;
  for (std::size_t i = 0; i < motors.size(); ++i) {
    if (motors[i].travel == 0 || i == lead) continue;
    // Travels of 3000 and 1000 give a share of 1/3; rates of 4000 and 1330 Hz hold 0.3325 of the
    // speed, an error of 0.0025 relative to that share.
    const double share = static_cast<double>(std::abs(motors[i].travel)) /
                         static_cast<double>(std::abs(motors[lead].travel));
    for (const auto* rate : {&rates.vmaxHz, &rates.amaxHzPerS})
      rates.shareError =
          std::max(rates.shareError, std::fabs(double((*rate)[i]) / (*rate)[lead] - share) / share);
  }
  return rates;
}

LineDeviation lineDeviation(const std::vector<std::vector<MotionSample>>& frames,
                            const std::vector<std::int32_t>& starts,
                            const std::vector<std::int32_t>& targets) {
  LineDeviation deviation;
  std::vector<double> direction;
  double length2 = 0.0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    direction.push_back(static_cast<double>(targets[i]) - starts[i]);
    length2 += direction.back() * direction.back();
  }
  // With no travel there is no line to measure against, and length2 is a divisor below.
  // arrivalSeconds stays empty.
  if (length2 == 0.0) return deviation;
  std::vector<double> arrived(starts.size(), -1.0);
  for (const auto& frame : frames) {
    // Projects the sample onto the line and measures what is left over. From (0, 0) to (300, 400),
    // a sample at (150, 210) has along 0.516, which leaves (-4.8, 3.6): 6 steps off.
    double along = 0.0;
    for (std::size_t i = 0; i < starts.size(); ++i)
      along += (static_cast<double>(frame[i].position) - starts[i]) * direction[i];
    along /= length2;
    double off2 = 0.0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const double off = static_cast<double>(frame[i].position) - starts[i] - along * direction[i];
      off2 += off * off;
      if (arrived[i] < 0 && frame[i].position == targets[i] && frame[i].velocity == 0)
        arrived[i] = frame[i].seconds;
    }
    deviation.maxSteps = std::max(deviation.maxSteps, std::sqrt(off2));
  }
  deviation.shareOfTravel = deviation.maxSteps / std::sqrt(length2);
  const auto [first, last] = std::minmax_element(arrived.begin(), arrived.end());
  // The minimum is -1 if some motor was not seen at rest on its target; the spread then stays 0.
  if (*first >= 0) deviation.arrivalSpreadSeconds = *last - *first;
  deviation.arrivalSeconds = arrived;
  return deviation;
}

}  // namespace kavcli
