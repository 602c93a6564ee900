// list: the attached boards. info: the chosen board and its bus settings.
#include <cstdio>
#include <memory>

#include "board_session.h"
#include "commands.h"
#include "failure.h"
#include "kavrilo.h"
#include "output.h"
#include "text_table.h"

namespace kavcli {

namespace {

// Where a listed board is: a hidraw node or a simulated board's socket.
std::string boardSource(int index, std::string& path) {
  const char* where = nullptr;
  const std::uint32_t source = getboardsource(index, &where);
  // A std::string must not be built from a null pointer, so a board without a path gets an empty
  // one.
  path = where ? where : "";
  return source == KAVRILO_BOARD_HIDRAW      ? "hidraw"
         : source == KAVRILO_BOARD_SIMULATED ? "simulated"
                                             : "";
}

// Reads only what the listing holds, by index, so it serves both 'list', which opens nothing, and
// 'info', which adds its readings to the result.
Value boardValue(int index) {
  return {{"index", index},
          {"serial", boardText(getserialnumber(index))},
          {"product", boardText(getproductname(index))},
          {"vendor", boardText(getvendorname(index))},
          {"version", boardText(getproductversion(index))}};
}

// One serial number a line and nothing else, for scripts and the completion.
void listSerials(int count) {
  std::string text;
  // A board with an empty serial number is left out, since a blank line would reach a script as a
  // name that chooses no board.
  for (int i = 0; i < count; ++i)
    if (*getserialnumber(i) != '\0') text += std::string(getserialnumber(i)) + "\n";
  std::fputs(text.c_str(), stdout);
}

void listBoards(const Options& options, bool serialsOnly) {
  // In the checking pass of a batch the command must print nothing; its arguments are already
  // parsed by then.
  if (options.checkOnly) return;
  const int count = enumdevices();
  if (serialsOnly) return listSerials(count);
  Value boards = Value::array();
  std::vector<Row> rows;
  // The JSON object and the table row of a board are made in the same pass, so both outputs keep
  // the listing's order. A count of zero or less skips the loop and leaves the JSON list empty.
  for (int i = 0; i < count; ++i) {
    Value board = boardValue(i);
    std::string path;
    const std::string source = boardSource(i, path);
    board["source"] = source;
    board["path"] = boardText(path.c_str());
    rows.push_back({std::to_string(i), getserialnumber(i), getproductname(i), getvendorname(i),
                    getproductversion(i), source, path});
    boards.push_back(board);
  }
  const std::string text =
      count > 0 ? formatTable({{"index", true},
                               {"serial"},
                               {"product"},
                               {"vendor"},
                               {"version"},
                               {"source"},
                               {"path"}},
                              rows)
                : "no boards found: connect a board, or start the simulated one with kavrilo-sim\n";
  emit(options, {{"boards", boards}}, text);
}

void showInfo(const Options& options) {
  // In a checking pass this constructor throws CheckedOnly, so nothing below runs. Otherwise the
  // board stays open until the function returns, also when a reading fails.
  BoardSession board(options);
  Value info = boardValue(board.index());
  std::uint8_t lastMotor = 0;
  std::uint8_t status = 0;
  // Both readings come before the output, so a failed one ends the command without printing half
  // of the information.
  check(getlastmotor(&lastMotor, &status, options.timeoutMs), "reading the last motor");
  std::uint32_t sclHz = 0;
  check(getscl(&sclHz, options.timeoutMs), "reading the I2C clock");
  info["last_motor"] = lastMotor;
  info["i2c_clock_hz"] = sclHz;
  const int i = board.index();
  const std::string text = formatFields({{"board", std::to_string(i)},
                                         {"serial", getserialnumber(i)},
                                         {"product", getproductname(i)},
                                         {"vendor", getvendorname(i)},
                                         {"version", getproductversion(i)},
                                         {"last motor", std::to_string(lastMotor)},
                                         {"i2c clock", std::to_string(sclHz) + " Hz"}});
  emit(options, info, text);
}

}  // namespace

void addBoardCommands(CLI::App& tool, const Options& options) {
  // The callback runs after this function has returned, so the flag lives on the heap and the
  // lambda shares its ownership. The options are captured by reference and must outlive the tool's
  // parsing.
  auto serialsOnly = std::make_shared<bool>(false);
  CLI::App* list = tool.add_subcommand(
      "list", "List the attached boards (real and simulated); the listing opens no board");
  list->add_flag("--serials", *serialsOnly, "print only the serial numbers, one a line");
  list->callback([&options, serialsOnly] { listBoards(options, *serialsOnly); });
  tool.add_subcommand("info", "Show the chosen board: identity, last motor, I2C clock")
      ->callback([&options] { showInfo(options); });
}

}  // namespace kavcli
