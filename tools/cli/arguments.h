// Argument helpers shared by the commands: numbers in decimal or hexadecimal, motor numbers,
// "MOTOR:VALUE" pairs.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kavrilo.h"

namespace kavcli {

// Rewrites a decimal number with leading zeros ("010") so that it is read as decimal, not octal;
// "0x10" stays hexadecimal. Apply with ->transform().
const CLI::Validator& decimalOrHex();

// The words the completion offers for one motor, and for motors or all three.
inline constexpr const char* kMotorWords = "0 1 2";
inline constexpr const char* kMotorsOrAllWords = "0 1 2 all";

// Adds the positional argument MOTOR (0, 1 or 2).
CLI::Option* addMotorArgument(CLI::App* command, int& motor);

// A whole number, decimal (leading zeros allowed) or 0x-hex, within min..max; nothing otherwise.
std::optional<long long> parseInteger(const std::string& text, long long min, long long max);

struct MotorValue {
  int motor = 0;
  std::int32_t value = 0;
};

// The words "MOTOR VALUE", or one or more "MOTOR:VALUE"; each motor at most once, each value
// within min..max. Throws a usage Failure that names the word at fault.
std::vector<MotorValue> parseMotorValues(const std::vector<std::string>& words, long long min,
                                         long long max);

// Motor numbers, or "all" for the three; each at most once. Throws a usage Failure.
std::vector<int> parseMotors(const std::vector<std::string>& words);

}  // namespace kavcli
