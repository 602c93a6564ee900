// The motion-profile chart of a move: position and velocity against time, drawn by gnuplot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "progress_view.h"

namespace kavcli {

// A gnuplot script that draws the samples as a PNG chart on gnuplot's standard output: position
// on the left axis, velocity on the right, both against seconds. The data travel inside the
// script; no file name or user text reaches gnuplot.
std::string profilePlotScript(const std::vector<MotionSample>& samples, int motor,
                              std::int32_t start, std::int32_t target);

}  // namespace kavcli
