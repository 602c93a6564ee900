// Following a move, jog or homing run on the board: sampling positions and velocities, showing
// the run as it goes, and stopping the motors when the user presses Ctrl-C.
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

// One sample of each motor that a run follows, in the order the run names them.
using MotionFrame = std::vector<MotionSample>;

class RunDisplay {
 public:
  virtual ~RunDisplay() = default;
  virtual void show(const MotionFrame& frame) = 0;
  virtual void finish() = 0;
};

struct MoveTrack {
  int motor = 0;
  std::int32_t start = 0;
  std::int32_t target = 0;
};

// With `quiet` (JSON output) nothing is shown while the run goes on.
// Moves toward targets: a bar per motor redrawn in place on a terminal, else a line at each tenth.
std::unique_ptr<RunDisplay> moveDisplay(const std::vector<MoveTrack>& moves, bool quiet);
// A homing run or a jog: "<what> motor M: x .. v .. Hz" redrawn in place on a terminal, else
// one line a second.
std::unique_ptr<RunDisplay> runningDisplay(const std::string& what, int motor, bool quiet);

struct RunRules {
  std::function<bool(const MotionFrame&)> finished;
  std::function<void()> stop;  // brings the motors to a halt after Ctrl-C
  // A run in which no motor moves for this long without being finished has failed.
  std::chrono::milliseconds standstillLimit{3000};
  std::function<std::string(const MotionFrame&)> standstillMessage;
};

// Polls the motors until the run is finished and returns the frames taken. Throws Failure on a
// board error, on a standstill, and (after stopping the motors) on Ctrl-C or SIGTERM.
std::vector<MotionFrame> followRun(const Options& options, const std::vector<int>& motors,
                                   RunDisplay& display, const RunRules& rules);

// Positions and velocities of the motors, read with the three-motor command.
MotionFrame readMotion(const Options& options, const std::vector<int>& motors);

// One motor's samples out of the frames, for its chart.
std::vector<MotionSample> samplesOf(const std::vector<MotionFrame>& frames, std::size_t column);

}  // namespace kavcli
