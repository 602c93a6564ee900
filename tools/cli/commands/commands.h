// The kavrilo tool's commands, one group per file; each adds its subcommands to the tool.
#pragma once
#include <CLI/CLI.hpp>

#include "options.h"

namespace kavcli {

void addBoardCommands(CLI::App& tool, const Options& options);      // list, info
void addMoveCommand(CLI::App& tool, const Options& options);        // move
void addHomeCommand(CLI::App& tool, const Options& options);        // home
void addStatusCommands(CLI::App& tool, const Options& options);     // status, watch
void addParameterCommands(CLI::App& tool, const Options& options);  // params, eeprom
void addI2cCommands(CLI::App& tool, const Options& options);        // i2c, scl
void addInputCommands(CLI::App& tool, const Options& options);      // adc, joystick

}  // namespace kavcli
