// run FILE|-: one command per line, from a file or standard input. The whole batch is read and
// every line checked first (its words, the command's arguments and the limits that do not
// depend on the board), so that a bad line 7 is reported before line 1 moves a motor; then the
// lines run in order, with the exit-code rules of single commands: the first line that fails
// ends the batch with its exit code.
#include <memory>

#include "batch_lines.h"
#include "command_words.h"
#include "commands.h"
#include "failure.h"
#include "host.h"

namespace kavcli {

namespace {

struct BatchLine {
  CommandLineSource source;
  std::vector<std::string> words;
};

std::vector<BatchLine> readBatch(const std::string& file) {
  const std::string name = file == "-" ? "<stdin>" : file;
  BatchLines reader(name);
  host::readInPieces(file, [&](std::string_view piece) { reader.add(piece); });
  std::vector<BatchLine> batch;
  int number = 0;
  for (const std::string& line : reader.finish()) {
    const CommandLineSource source{name + ":" + std::to_string(++number), true};
    auto words = commandWords(line);
    if (!words) throw Failure(kExitUsage, source.where + ": a quote is not closed");
    if (!words->empty()) batch.push_back({source, std::move(*words)});
  }
  return batch;
}

void runBatch(const Options& options, const std::string& file) {
  const std::vector<BatchLine> batch = readBatch(file);
  Options checking = options;
  checking.checkOnly = true;
  for (const BatchLine& line : batch) {
    const int exitCode = runCommandLine(line.words, checking, line.source);
    if (exitCode != kExitOk) throw Failure(exitCode, "");  // the line has said why
  }
  for (const BatchLine& line : batch) {
    const int exitCode = runCommandLine(line.words, options, line.source);
    if (exitCode != kExitOk) throw Failure(exitCode, "");
    if (host::interrupted()) throw interruptedFailure("interrupted after " + line.source.where);
  }
}

}  // namespace

void addBatchCommand(CLI::App& tool, const Options& options, const CommandLineSource& source) {
  auto file = std::make_shared<std::string>();
  CLI::App* run = tool.add_subcommand(
      "run",
      "Run the commands in FILE (or standard input for -), one a line, '#' comments; every line "
      "is checked before the first runs, and the first that fails ends the run with its exit "
      "code");
  run->add_option("FILE", *file, "file of commands, or - for standard input")->required();
  run->callback([&options, file, source] {
    if (source.inBatch) throw Failure(kExitUsage, "'run' cannot be used inside a batch");
    if (!options.checkOnly) runBatch(options, *file);
  });
}

}  // namespace kavcli
