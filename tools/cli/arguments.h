// Argument helpers shared by the commands: numbers in decimal or hexadecimal, motor numbers.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace kavcli {

// Rewrites a decimal number with leading zeros ("010") so that it is read as decimal, not octal;
// "0x10" stays hexadecimal. Apply with ->transform().
const CLI::Validator& decimalOrHex();

// Adds the positional argument MOTOR (0, 1 or 2).
CLI::Option* addMotorArgument(CLI::App* command, int& motor);

}  // namespace kavcli
