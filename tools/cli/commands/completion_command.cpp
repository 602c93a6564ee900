// completion: prints the bash completion script of the tool (installed as
// share/bash-completion/completions/kavrilo).
#include <cstdio>

#include "bash_completion.h"
#include "commands.h"

namespace kavcli {

void addCompletionCommand(CLI::App& tool) {
  tool.add_subcommand("completion",
                      "Print the bash completion script (load it with: source <(kavrilo completion))")
      ->callback([&tool] { std::fputs(bashCompletion(tool).c_str(), stdout); });
}

}  // namespace kavcli
