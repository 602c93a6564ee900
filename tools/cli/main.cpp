// kavrilo: the command-line tool for the Kavrilo stepper-motor controller board, over the
// library's public C interface.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "arguments.h"
#include "commands/commands.h"
#include "failure.h"
#include "host.h"
#include "options.h"

namespace {

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 the board failed or refused a command, 2 bad arguments, 3 no such "
    "board, 130 interrupted.\nSimulated boards: start kavrilo-sim; boards are looked for in "
    "$KAVRILO_SIM_DIR, else $XDG_RUNTIME_DIR/kavrilo, else /tmp/kavrilo-<uid>.";

void printError(const std::string& message) { std::fprintf(stderr, "kavrilo: %s\n", message.c_str()); }

// CLI11 words a parse error on one or more lines; the tool prints one line, and where to look.
std::string oneLine(std::string text) {
  for (auto& c : text)
    if (c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first word that is neither an option nor the value of one of the tool's own options: the
// command's name, which CLI11 would otherwise only report as "a subcommand is required".
std::string commandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--serial" || word == "--index" || word == "--timeout") {
      ++i;
    } else if (word.empty() || word[0] != '-') {
      return word;
    }
  }
  return {};
}

bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") return true;
  return false;
}

bool isCommand(CLI::App& tool, const std::string& word) {
  const auto found = tool.get_subcommands([&](const CLI::App* command) {
    return command->get_name() == word;
  });
  return !found.empty();
}

}  // namespace

int main(int argc, char** argv) {
  kavcli::Options options;
  CLI::App tool("Control a Kavrilo stepper-motor controller board (or its simulator).", "kavrilo");
  tool.footer(kExitCodes);
  tool.require_subcommand(1);
  tool.fallthrough();  // the options below also follow the command's name
  tool.add_option("--serial", options.serial, "choose the board by its serial number")
      ->check(CLI::Validator(
          [](std::string& serial) { return serial.empty() ? std::string("wants a serial number, not empty text") : std::string(); },
          "SERIAL"));
  tool.add_option("--index", options.index, "choose the board by its index in 'kavrilo list' (default 0)")
      ->transform(kavcli::decimalOrHex())
      ->check(CLI::NonNegativeNumber)
      ->excludes("--serial");
  tool.add_flag("--json", options.json, "print read results as JSON, for scripts");
  tool.add_option("--timeout", options.timeoutMs, "milliseconds each board command may take (default 1000)")
      ->transform(kavcli::decimalOrHex())
      ->check(CLI::Range(1, 600000));

  kavcli::addBoardCommands(tool, options);
  kavcli::addMoveCommand(tool, options);
  kavcli::addHomeCommand(tool, options);
  kavcli::addStatusCommands(tool, options);
  kavcli::addParameterCommands(tool, options);
  kavcli::addI2cCommands(tool, options);
  kavcli::addInputCommands(tool, options);

  kavcli::host::installInterruptHandler();
  const std::string command = commandWord(argc, argv);
  if (!command.empty() && !isCommand(tool, command)) {
    printError("unknown command '" + command + "': 'kavrilo --help' lists the commands");
    return kavcli::kExitUsage;
  }
  if (command.empty() && !asksForHelp(argc, argv)) {
    printError("no command given: 'kavrilo --help' lists the commands");
    return kavcli::kExitUsage;
  }
  try {
    tool.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return tool.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return tool.exit(help);
  } catch (const CLI::ParseError& error) {
    printError(oneLine(error.what()) + " ('kavrilo --help' or 'kavrilo COMMAND --help' shows usage)");
    return kavcli::kExitUsage;
  } catch (const kavcli::Failure& failure) {
    printError(failure.what());
    return failure.exitCode();
  } catch (const std::exception& error) {
    printError(error.what());
    return kavcli::kExitCommandFailed;
  }
  return kavcli::kExitOk;
}
