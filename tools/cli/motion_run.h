// Following a move or homing run on the board: sampling position and velocity, showing the run
// as it goes, and stopping the motor when the user presses Ctrl-C.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "progress_view.h"

namespace kavcli {

class RunDisplay {
 public:
  virtual ~RunDisplay() = default;
  virtual void show(const MotionSample& sample) = 0;
  virtual void finish() = 0;
};

// A move toward `target`: a bar redrawn in place on a terminal, else a line at each tenth.
std::unique_ptr<RunDisplay> moveDisplay(int motor, std::int32_t start, std::int32_t target);
// A homing run: position and velocity redrawn in place on a terminal, else one line a second.
std::unique_ptr<RunDisplay> homingDisplay(int motor);

struct RunRules {
  std::function<bool(const MotionSample&)> finished;
  std::function<void()> stop;  // brings the motor to a halt after Ctrl-C
  // A run in which the motor stands still this long without being finished has failed.
  std::chrono::milliseconds standstillLimit{3000};
  std::function<std::string(const MotionSample&)> standstillMessage;
};

// Polls the motor until the run is finished and returns the samples taken. Throws Failure on a
// board error, on a standstill, and (after stopping the motor) on Ctrl-C.
std::vector<MotionSample> followRun(const Options& options, int motor, RunDisplay& display,
                                    const RunRules& rules);

// Position and velocity of one motor, read with the three-motor command.
MotionSample readMotion(const Options& options, int motor);

}  // namespace kavcli
