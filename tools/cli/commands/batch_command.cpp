// run FILE|-: one command per line, from a file or standard input, with the exit-code rules of
// single commands: the first line that fails ends the batch with its exit code.
#include <fstream>
#include <iostream>
#include <memory>

#include "command_words.h"
#include "commands.h"
#include "failure.h"
#include "host.h"

namespace kavcli {

namespace {

void runBatch(const Options& options, const std::string& file, const CommandLineSource& source) {
  if (source.inBatch) throw Failure(kExitUsage, "'run' cannot be used inside a batch");
  std::ifstream opened;
  if (file != "-") {
    opened.open(file);
    if (!opened) throw Failure(kExitUsage, "cannot read " + file);
  }
  std::istream& input = file == "-" ? std::cin : opened;
  const std::string name = file == "-" ? "<stdin>" : file;
  std::string line;
  for (int number = 1; std::getline(input, line); ++number) {
    const CommandLineSource lineSource{name + ":" + std::to_string(number), true};
    const auto words = commandWords(line);
    if (!words) throw Failure(kExitUsage, lineSource.where + ": a quote is not closed");
    if (words->empty()) continue;
    const int exitCode = runCommandLine(*words, options, lineSource);
    if (exitCode != kExitOk) throw Failure(exitCode, "");  // the line has said why
    if (host::interrupted()) throw interruptedFailure("interrupted after " + lineSource.where);
  }
}

}  // namespace

void addBatchCommand(CLI::App& tool, const Options& options, const CommandLineSource& source) {
  auto file = std::make_shared<std::string>();
  CLI::App* run = tool.add_subcommand(
      "run", "Run the commands in FILE (or standard input for -), one a line, '#' comments; the "
             "first that fails ends the run with its exit code");
  run->add_option("FILE", *file, "file of commands, or - for standard input")->required();
  run->callback([&options, file, source] { runBatch(options, *file, source); });
}

}  // namespace kavcli
