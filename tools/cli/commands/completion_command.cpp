// completion: prints the bash completion script of the tool (installed as
// share/bash-completion/completions/kavrilo). manual, not listed: prints the tool's manual, as
// the man page kavrilo(1) or as the documentation site's Markdown page; the build makes both.
#include <cstdio>
#include <memory>

#include "bash_completion.h"
#include "commands.h"
#include "manual.h"

namespace kavcli {

void addCompletionCommand(CLI::App& tool, const Options& options) {
  tool.add_subcommand(
          "completion",
          "Print the bash completion script (load it with: source <(kavrilo completion))")
      ->callback([&tool, &options] {
        if (!options.checkOnly) std::fputs(bashCompletion(tool).c_str(), stdout);
      });
  auto markdown = std::make_shared<bool>(false);
  CLI::App* manual = tool.add_subcommand("manual", "Print the manual page (roff)");
  manual->group("");  // for the build, not for users: man kavrilo shows it
  manual->add_flag("--markdown", *markdown, "as Markdown, for the documentation site");
  manual->callback([&tool, &options, markdown] {
    if (options.checkOnly) return;
    std::fputs(toolManual(tool, *markdown ? ManualForm::Markdown : ManualForm::ManPage).c_str(),
               stdout);
  });
}

}  // namespace kavcli
