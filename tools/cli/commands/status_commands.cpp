// status: positions, velocities and reference switches of the three motors. watch: the same
// table redrawn in place until Ctrl-C, following the board when it leaves and comes back.
#include <cstdio>
#include <memory>
#include <optional>

#include "axis_status.h"
#include "board_session.h"
#include "board_watch.h"
#include "commands.h"
#include "failure.h"
#include "host.h"
#include "motor_readout.h"
#include "output.h"
#include "terminal_text.h"

namespace kavcli {

namespace {

struct WatchArguments {
  int intervalMs = 200;
  int count = 0;  // 0: until Ctrl-C
};

void showStatus(const Options& options) {
  BoardSession board(options);
  const MotorStates states = readMotorStates(options);
  Value values = motorStatesValue(states);
  std::string text = motorStatesTable(states);
  addAxisViews(options, board, states, values, text);
  emit(options, values, text);
}

// Prints one refresh: redrawn over the last on a terminal, else appended (JSON: one object per
// line).
class WatchScreen {
 public:
  explicit WatchScreen(const Options& options)
      : json_(options.json), inPlace_(!options.json && host::stdoutIsTerminal()) {}
  void show(const std::string& block, const Value& values) {
    std::string out;
    if (json_) {
      Value line{{"timestamp", utcTimestamp(std::chrono::system_clock::now())}};
      line.update(values);
      out = toJson(line) + '\n';
    } else if (inPlace_)
      out = replaceBlock(shownLines_, block);
    else
      out = block + '\n';
    shownLines_ = lineCount(block);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  bool json_;
  bool inPlace_;
  int shownLines_ = 0;
};

void runWatch(const Options& options, const WatchArguments& args) {
  BoardWatch boardWatch;  // before the board is opened, so that no arrival or removal is missed
  std::optional<BoardSession> board;
  board.emplace(options);
  // Once seen, the board is followed by its serial number when it has one.
  Options follow = options;
  if (!board->serial().empty()) follow.serial = board->serial();
  const std::string name = board->serial().empty() ? "board " + std::to_string(board->index())
                                                   : "board " + board->serial();
  WatchScreen screen(options);
  for (int shown = 0; !host::interrupted() && (args.count == 0 || shown < args.count); ++shown) {
    if (!board) {
      try {
        board.emplace(follow);
      } catch (const Failure&) {
      }
    }
    if (board) {
      try {
        const MotorStates states = readMotorStates(options);
        screen.show(name + "\n" + motorStatesTable(states), motorStatesValue(states));
      } catch (const Failure& failure) {
        board.reset();  // said once; then quiet until the board is back
        screen.show(name + " is gone (" + failure.what() +
                        ")\nwaiting for it to come back; "
                        "Ctrl-C ends\n",
                    Value{{"error", failure.what()}});
      }
    }
    boardWatch.waitForChange(std::chrono::milliseconds(args.intervalMs));
  }
}

}  // namespace

void addStatusCommands(CLI::App& tool, const Options& options) {
  tool.add_subcommand("status", "Show position, target, velocity and switches of the three motors")
      ->callback([&options] { showStatus(options); });

  auto args = std::make_shared<WatchArguments>();
  CLI::App* watch =
      tool.add_subcommand("watch", "Show the three motors live, redrawn in place, until Ctrl-C");
  watch->add_option("--interval", args->intervalMs, "milliseconds between refreshes")
      ->check(CLI::Range(20, 60000));
  watch->add_option("--count", args->count, "stop after this many refreshes (0: until Ctrl-C)")
      ->check(CLI::NonNegativeNumber);
  watch->callback([&options, args] { runWatch(options, *args); });
}

}  // namespace kavcli
