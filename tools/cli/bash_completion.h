// The bash completion of the tool, made from its own command tree so that the two never differ.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace kavcli {

// A bash script that completes the command names and options of `tool` at every level:
// `complete -F _kavrilo kavrilo`. The shared options of the top level complete everywhere.
std::string bashCompletion(const CLI::App& tool);

}  // namespace kavcli
