#include "motion_run.h"

#include <cstdio>
#include <thread>

#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "terminal_text.h"

namespace kavcli {

namespace {

// Short enough for a smooth bar and chart, long enough to leave the board time for its work.
constexpr std::chrono::milliseconds kPollPeriod{20};

// Flushed at once, since text without a newline, or going to a pipe, would otherwise sit in the
// buffer while the run goes on.
void printText(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

class QuietDisplay : public RunDisplay {
 public:
  void show(const MotionFrame&) override {}
  void finish() override {}
};

class MoveBars : public RunDisplay {
 public:
  explicit MoveBars(std::vector<MoveTrack> moves) : moves_(std::move(moves)) {}
  void show(const MotionFrame& frame) override {
    const int barWidth = host::terminalColumns() - 56;
    std::string block;
    for (std::size_t i = 0; i < moves_.size(); ++i)
      block += progressBar(moves_[i].motor, moves_[i].start, moves_[i].target, frame[i], barWidth) +
               '\n';
    printText(replaceBlock(shownLines_, block));
    shownLines_ = lineCount(block);
  }
  void finish() override {}

 private:
  std::vector<MoveTrack> moves_;
  int shownLines_ = 0;
};

class MoveLines : public RunDisplay {
 public:
  explicit MoveLines(std::vector<MoveTrack> moves)
      : moves_(std::move(moves)), lastTenths_(moves_.size(), -1) {}
  void show(const MotionFrame& frame) override {
    for (std::size_t i = 0; i < moves_.size(); ++i)
      if (auto line = progressLine(moves_[i].motor, moves_[i].start, moves_[i].target, frame[i],
                                   lastTenths_[i]))
        printText(*line + '\n');
  }
  void finish() override {}

 private:
  std::vector<MoveTrack> moves_;
  // One entry per motor, handed to progressLine with each frame; -1 lies before the first tenth.
  // It must stay declared after moves_, whose size initialises it.
  std::vector<int> lastTenths_;
};

// Shows the first motor of the frame only, so it suits runs that follow a single motor.
class RunningView : public RunDisplay {
 public:
  RunningView(std::string what, int motor, bool terminal)
      : what_(std::move(what)), motor_(motor), terminal_(terminal) {}
  void show(const MotionFrame& frame) override {
    const MotionSample& sample = frame.front();
    char line[96];
    std::snprintf(line, sizeof line, "%s motor %d: x %d  v %d Hz", what_.c_str(), motor_,
                  sample.position, sample.velocity);
    if (terminal_) {
      printText(replaceLine(line));
    } else if (sample.seconds >= nextLine_) {
      printText(std::string(line) + '\n');
      // Counted from the line just printed, not from a fixed grid: after a line at 1.01 s the next
      // comes at 2.01 s or later. The initial 0.0 lets the first frame print at once.
      nextLine_ = sample.seconds + 1.0;
    }
  }
  // The redrawn line has no newline of its own; this one keeps the result or error message that
  // follows off it.
  void finish() override {
    if (terminal_) std::fputc('\n', stdout);
  }

 private:
  std::string what_;
  int motor_;
  bool terminal_;
  double nextLine_ = 0.0;
};

// How long an interrupted run waits for its braked motors to stand, before it says they are
// still braking: a few seconds covers braking from any velocity at a usable acceleration.
constexpr std::chrono::milliseconds kRestWait{5000};

// Whether motor `i` of the frame stands: no velocity, and where it stood at the read before.
bool stands(const MotionFrame& frame, const MotionFrame& before, std::size_t i) {
  return frame[i].velocity == 0 && frame[i].position == before[i].position;
}

bool allStand(const MotionFrame& frame, const MotionFrame& before) {
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (!stands(frame, before, i)) return false;
  return true;
}

// After the brake: where each motor came to rest, or, when it still moves after kRestWait or the
// board no longer answers, where it was last seen while braking. The frame before the brake
// says nothing of the rest: a motor that was just starting goes on to its stop position.
std::string restingText(const Options& options, const std::vector<int>& motors, MotionFrame frame) {
  const auto deadline = std::chrono::steady_clock::now() + kRestWait;
  MotionFrame before = frame;
  bool read = false;
  while ((!read || !allStand(frame, before)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollPeriod);  // not host::pause: the interrupt flag stays raised
    try {
      MotionFrame now = readMotion(options, motors);
      before = std::move(frame);
      frame = std::move(now);
      read = true;
    } catch (const Failure&) {
      break;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < motors.size(); ++i) {
    text += i ? ", motor " : "motor ";
    text += std::to_string(motors[i]);
    if (read && stands(frame, before, i))
      text += " came to rest at " + std::to_string(frame[i].position);
    else
      text += " is still braking, at " + std::to_string(frame[i].position) + " with " +
              std::to_string(frame[i].velocity) + " Hz";
  }
  return text;
}

// Compares positions as well as velocities, so a motor that reads 0 Hz but has shifted since the
// last poll still counts as moving. Both frames must list the same motors.
bool movedSince(const MotionFrame& frame, const MotionFrame& before) {
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (frame[i].velocity != 0 || frame[i].position != before[i].position) return true;
  return false;
}

}  // namespace

std::unique_ptr<RunDisplay> moveDisplay(const std::vector<MoveTrack>& moves, bool quiet) {
  if (quiet) return std::make_unique<QuietDisplay>();
  if (host::stdoutIsTerminal()) return std::make_unique<MoveBars>(moves);
  return std::make_unique<MoveLines>(moves);
}

std::unique_ptr<RunDisplay> runningDisplay(const std::string& what, int motor, bool quiet) {
  if (quiet) return std::make_unique<QuietDisplay>();
  return std::make_unique<RunningView>(what, motor, host::stdoutIsTerminal());
}

// Reads all three motors with one command and picks out those asked for, in the caller's order:
// for motors {2, 0}, frame[0] is motor 2. Motor numbers must be 0 to 2. The sample times are left
// for followRun to fill in.
MotionFrame readMotion(const Options& options, const std::vector<int>& motors) {
  std::int32_t x[3] = {};
  std::int16_t v[3] = {};
  std::uint8_t status = 0;
  check(getxvactual(&x[0], &x[1], &x[2], &v[0], &v[1], &v[2], &status, options.timeoutMs),
        "reading the positions of the motors");
  MotionFrame frame;
  for (const int motor : motors) {
    MotionSample sample;
    sample.position = x[motor];
    sample.velocity = v[motor];
    frame.push_back(sample);
  }
  return frame;
}

// `column` is the place in the followed motor list, not the motor number: with motors {2, 0},
// column 0 gives motor 2.
std::vector<MotionSample> samplesOf(const std::vector<MotionFrame>& frames, std::size_t column) {
  std::vector<MotionSample> samples;
  for (const auto& frame : frames) samples.push_back(frame[column]);
  return samples;
}

std::vector<MotionFrame> followRun(const Options& options, const std::vector<int>& motors,
                                   RunDisplay& display, const RunRules& rules) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto lastMotion = started;
  std::vector<MotionFrame> frames;
  try {
    for (;;) {
      MotionFrame frame = readMotion(options, motors);
      const auto now = Clock::now();
      for (auto& sample : frame)
        sample.seconds = std::chrono::duration<double>(now - started).count();
      if (frames.empty() || movedSince(frame, frames.back())) lastMotion = now;
      frames.push_back(frame);
      display.show(frame);
      if (rules.finished(frame)) break;
      if (now - lastMotion > rules.standstillLimit)
        throw Failure(kExitCommandFailed, rules.standstillMessage(frame));
      if (host::pause(kPollPeriod)) {
        rules.stop();
        throw interruptedFailure("interrupted: " + restingText(options, motors, frame));
      }
    }
  } catch (...) {
    display.finish();
    throw;
  }
  display.finish();
  return frames;
}

}  // namespace kavcli
