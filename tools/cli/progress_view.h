// How a running move or homing run is shown: a bar redrawn in place on a terminal, and plain
// lines at each tenth of the way when the output goes to a file or a pipe.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kavcli {

struct MotionSample {
  double seconds = 0.0;       // since the run started
  std::int32_t position = 0;  // microsteps
  std::int32_t velocity = 0;  // Hz
};

// Share of the way from `start` to `target` that `position` has covered, clamped to 0..1.
// A move that starts at its target counts as done.
double moveFraction(std::int32_t start, std::int32_t target, std::int32_t position);

// "motor 0 [##########----------]  50%  x 500 of 1000  v 250 Hz", `barWidth` cells wide (at most 60).
std::string progressBar(int motor, std::int32_t start, std::int32_t target,
                        const MotionSample& sample, int barWidth);

// Plain-output progress: one line each time the run passes another tenth of the way, else
// nothing. `lastTenth` holds the tenth reported last (-1 before the first line).
std::optional<std::string> progressLine(int motor, std::int32_t start, std::int32_t target,
                                        const MotionSample& sample, int& lastTenth);

}  // namespace kavcli
