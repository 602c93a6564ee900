// The kavrilo tool as a whole: its command tree, and one command line run through it.
#pragma once
#include <string>
#include <vector>

#include "options.h"

namespace kavcli {

// Where a command line comes from: the program's arguments, or a line of a batch file.
struct CommandLineSource {
  std::string where;     // "" for the program's arguments; "FILE:LINE" for a batch line
  bool inBatch = false;  // a batch line may not start another batch
};

// Parses `words` (the arguments without the program's name), runs the command they name and
// reports a failure on standard error: one line, or one JSON object under --json. `defaults`
// are the shared options in force before the words are read. Returns the exit code.
int runCommandLine(const std::vector<std::string>& words, const Options& defaults,
                   const CommandLineSource& source = {});

}  // namespace kavcli
