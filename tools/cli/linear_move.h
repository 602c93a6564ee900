// Straight-line moves of several motors: each motor's v_max and a_max scaled by its share of the
// longest travel, so that the motors start together, keep to the line and arrive together; and
// how far from the line a sampled run went.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "axis_units.h"
#include "progress_view.h"

namespace kavcli {

struct LinearMotor {
  std::int64_t travel = 0;  // microsteps, either way
  int vmaxHz = 0;           // the motor's own v_max: no motor runs faster than it
  int amaxHzPerS = 0;       // the motor's own a_max
};

struct LinearRates {
  std::vector<int> vmaxHz;  // what each motor runs the line at
  std::vector<int> amaxHzPerS;
  // The largest difference between a motor's share of the line's speed (and acceleration), as
  // its registers hold it, and its share of the travel, relative to that share.
  double shareError = 0.0;
};

// The rates of the line, at the divisors given; a motor that does not travel keeps its own. Empty
// vectors, with `why` said, when the line cannot be run (a motor's share of the speed or the
// acceleration falls below what its register holds).
LinearRates linearRates(const std::vector<LinearMotor>& motors, const RateDivisors& divisors,
                        std::string& why);

struct LineDeviation {
  double maxSteps = 0.0;  // the farthest a sampled point lay from the line
  double shareOfTravel = 0.0;
  double arrivalSpreadSeconds = 0.0;   // between the first and the last motor to arrive
  std::vector<double> arrivalSeconds;  // each motor's, since the run started; -1: not seen
};

// How far the run's samples (one frame per poll, the motors in the order of `starts`) lay from
// the straight line from the starts to the targets.
LineDeviation lineDeviation(const std::vector<std::vector<MotionSample>>& frames,
                            const std::vector<std::int32_t>& starts,
                            const std::vector<std::int32_t>& targets);

}  // namespace kavcli
