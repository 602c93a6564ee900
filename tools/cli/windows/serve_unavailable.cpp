// serve on Windows: the web dashboard is built on Linux only for now (its HTTP server comes from
// Debian's cpp-httplib). The command stays in the tree so that 'kavrilo serve' says so instead
// of being an unknown command.
#include "failure.h"
#include "serve/serve_command.h"

namespace kavcli {

void addServeCommand(CLI::App& tool, const Options&) {
  CLI::App* serve = tool.add_subcommand(
      "serve", "The board's web dashboard (on Linux; not in this Windows build yet)");
  serve->allow_extras();
  serve->callback([] {
    throw Failure(kExitUsage,
                  "kavrilo serve runs on Linux only for now: run it on a Linux machine with the "
                  "board (or kavrilo-sim) and open its address in a browser here");
  });
}

}  // namespace kavcli
