// Straight-line moves of several motors: each motor's v_max and a_max scaled by its share of the
// longest travel, within its own, so that the motors start together, keep to the line and
// arrive together. Pure, over the library's rate conversions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kav::helpers {

struct LinearMotor {
  std::int64_t travel = 0;  // microsteps, either way
  int vmaxHz = 0;           // the motor's own v_max: no motor runs faster than it
  int amaxHzPerS = 0;       // the motor's own a_max
};

struct LinearRates {
  std::vector<int> vmaxHz;  // what each motor runs the line at
  std::vector<int> amaxHzPerS;
};

// The rates of the line at the divisors; a motor that does not travel keeps its own. Empty
// vectors when a travelling motor's own v_max or a_max is 0.
LinearRates linearRates(const std::vector<LinearMotor>& motors, std::uint8_t pulseDiv,
                        std::uint8_t rampDiv);

}  // namespace kav::helpers
