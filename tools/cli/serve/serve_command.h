// serve: the board's web dashboard.
#pragma once
#include <CLI/CLI.hpp>

#include "options.h"

namespace kavcli {

void addServeCommand(CLI::App& tool, const Options& options);

}  // namespace kavcli
