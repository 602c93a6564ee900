#include "motion_run.h"

#include <cstdio>

#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "terminal_text.h"

namespace kavcli {

namespace {

// Short enough for a smooth bar and chart, long enough to leave the board time for its work.
constexpr std::chrono::milliseconds kPollPeriod{20};

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void redraw(const std::string& line) {
  std::fputs(replaceLine(line).c_str(), stdout);
  std::fflush(stdout);
}

class MoveBar : public RunDisplay {
 public:
  MoveBar(int motor, std::int32_t start, std::int32_t target)
      : motor_(motor), start_(start), target_(target) {}
  void show(const MotionSample& sample) override {
    const int barWidth = host::terminalColumns() - 56;
    redraw(progressBar(motor_, start_, target_, sample, barWidth));
  }
  void finish() override { std::fputc('\n', stdout); }

 private:
  int motor_;
  std::int32_t start_;
  std::int32_t target_;
};

class MoveLines : public RunDisplay {
 public:
  MoveLines(int motor, std::int32_t start, std::int32_t target)
      : motor_(motor), start_(start), target_(target) {}
  void show(const MotionSample& sample) override {
    if (auto line = progressLine(motor_, start_, target_, sample, lastTenth_)) printLine(*line);
  }
  void finish() override {}

 private:
  int motor_;
  std::int32_t start_;
  std::int32_t target_;
  int lastTenth_ = -1;
};

std::string homingText(int motor, const MotionSample& sample) {
  char line[96];
  std::snprintf(line, sizeof line, "homing motor %d: x %d  v %d Hz", motor, sample.position,
                sample.velocity);
  return line;
}

class HomingView : public RunDisplay {
 public:
  HomingView(int motor, bool terminal) : motor_(motor), terminal_(terminal) {}
  void show(const MotionSample& sample) override {
    if (terminal_) {
      redraw(homingText(motor_, sample));
    } else if (sample.seconds >= nextLine_) {
      printLine(homingText(motor_, sample));
      nextLine_ = sample.seconds + 1.0;
    }
  }
  void finish() override {
    if (terminal_) std::fputc('\n', stdout);
  }

 private:
  int motor_;
  bool terminal_;
  double nextLine_ = 0.0;
};

}  // namespace

std::unique_ptr<RunDisplay> moveDisplay(int motor, std::int32_t start, std::int32_t target) {
  if (host::stdoutIsTerminal()) return std::make_unique<MoveBar>(motor, start, target);
  return std::make_unique<MoveLines>(motor, start, target);
}

std::unique_ptr<RunDisplay> homingDisplay(int motor) {
  return std::make_unique<HomingView>(motor, host::stdoutIsTerminal());
}

MotionSample readMotion(const Options& options, int motor) {
  std::int32_t x[3] = {};
  std::int16_t v[3] = {};
  std::uint8_t status = 0;
  check(getxvactual(&x[0], &x[1], &x[2], &v[0], &v[1], &v[2], &status, options.timeoutMs),
        "reading the position of motor " + std::to_string(motor));
  MotionSample sample;
  sample.position = x[motor];
  sample.velocity = v[motor];
  return sample;
}

std::vector<MotionSample> followRun(const Options& options, int motor, RunDisplay& display,
                                    const RunRules& rules) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto lastMotion = started;
  std::vector<MotionSample> samples;
  try {
    for (;;) {
      MotionSample sample = readMotion(options, motor);
      const auto now = Clock::now();
      sample.seconds = std::chrono::duration<double>(now - started).count();
      const bool moved = samples.empty() || sample.velocity != 0 ||
                         sample.position != samples.back().position;
      if (moved) lastMotion = now;
      samples.push_back(sample);
      display.show(sample);
      if (rules.finished(sample)) break;
      if (now - lastMotion > rules.standstillLimit)
        throw Failure(kExitCommandFailed, rules.standstillMessage(sample));
      if (host::pause(kPollPeriod)) {
        rules.stop();
        throw Failure(kExitInterrupted, "interrupted: motor " + std::to_string(motor) +
                                            " stopped near " + std::to_string(sample.position));
      }
    }
  } catch (...) {
    display.finish();
    throw;
  }
  display.finish();
  return samples;
}

}  // namespace kavcli
