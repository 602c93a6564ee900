// The tool's manual, made from its own command tree (as the completion is), so that the two
// never differ: every command with its arguments and options, the environment, the exit codes
// and the files. As a man page (roff) or as Markdown for the documentation site.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace kavcli {

enum class ManualForm { ManPage, Markdown };

std::string toolManual(const CLI::App& tool, ManualForm form);

}  // namespace kavcli
