// The kavrilo tool's commands, one group per file; each adds its subcommands to the tool.
#pragma once
#include <CLI/CLI.hpp>

#include "options.h"
#include "tool.h"

namespace kavcli {

void addBoardCommands(CLI::App& tool, const Options& options);  // list, info
void addMoveCommand(CLI::App& tool, const Options& options);    // move
void addMotionCommands(CLI::App& tool,
                       const Options& options);               // stop, zero, set-position, wait, jog
void addHomeCommand(CLI::App& tool, const Options& options);  // home
void addStatusCommands(CLI::App& tool, const Options& options);     // status, watch
void addParameterCommands(CLI::App& tool, const Options& options);  // params, eeprom
void addI2cCommands(CLI::App& tool, const Options& options);        // i2c, scl
void addInputCommands(CLI::App& tool, const Options& options);      // adc, joystick
void addBatchCommand(CLI::App& tool, const Options& options,
                     const CommandLineSource& source);              // run
void addProfileCommands(CLI::App& tool, const Options& options);    // profile check|init
void addCompletionCommand(CLI::App& tool, const Options& options);  // completion, manual

}  // namespace kavcli
