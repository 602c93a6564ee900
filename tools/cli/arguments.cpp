/*
 * Turns command-line words into checked motor numbers and values. Numbers go through the
 * decimalOrHex rewrite, either as a CLI11 transform on the MOTOR option or inside parseInteger, on
 * which both list parsers rest. These read the words from left to right and throw a Failure with
 * the usage exit code at the first bad one, so a caller gets the complete list or nothing.
 */
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "completion_values.h"
#include "failure.h"

namespace kavcli {

// The rewrite skips one sign, then strips zeros: "-010" becomes "-10" and "000" becomes "0", while
// "0x10" stays as typed. It returns an empty string, which CLI11 takes as success, so refusing bad
// text is left to whatever reads the number next.
const CLI::Validator& decimalOrHex() {
  static const CLI::Validator validator(
      [](std::string& text) {
        const std::size_t digits = text.rfind('-', 0) == 0 || text.rfind('+', 0) == 0 ? 1 : 0;
        if (text.size() <= digits) return std::string();
        const bool hex = text.size() > digits + 1 && text[digits] == '0' &&
                         (text[digits + 1] == 'x' || text[digits + 1] == 'X');
        if (!hex) {
          const std::size_t first = text.find_first_not_of('0', digits);
          if (first == std::string::npos)
            text = text.substr(0, digits) + "0";
          else if (first > digits)
            text.erase(digits, first - digits);
        }
        return std::string();
      },
      "", "decimal or 0x-hex");
  return validator;
}

CLI::Option* addMotorArgument(CLI::App* command, int& motor) {
  CLI::Option* option = command->add_option("MOTOR", motor, "motor number: 0, 1 or 2")
                            ->required()
                            ->transform(decimalOrHex())
                            ->check(CLI::Range(0, 2));
  offerValues(command, option, kMotorWords);
  return option;
}

std::optional<long long> parseInteger(const std::string& text, long long min, long long max) {
  std::string number = text;
  decimalOrHex()(number);
  const std::size_t digits = number.rfind('-', 0) == 0 || number.rfind('+', 0) == 0 ? 1 : 0;
  // strtoll skips leading blanks, so they are refused here; "0 5" has become " 5" by now and would
  // otherwise pass as 5.
  if (number.size() <= digits || std::isspace(static_cast<unsigned char>(number[digits])))
    return std::nullopt;
  const bool hex =
      number.size() > digits + 1 && (number[digits + 1] == 'x' || number[digits + 1] == 'X');
  // strtoll sets errno on overflow but never clears it, so an old error would make a good number
  // fail.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(number.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || end == number.c_str() || *end != '\0' || value < min || value > max)
    return std::nullopt;
  return value;
}

namespace {

int motorNumber(const std::string& word, const std::string& whole) {
  const auto motor = parseInteger(word, 0, 2);
  if (!motor)
    throw Failure(kExitUsage, "'" + whole + "': the motor is 0, 1 or 2, not '" + word + "'");
  return static_cast<int>(*motor);
}

// Compares parsed numbers, so "1" and "0x1" count as the same motor.
void requireOnce(const std::vector<int>& seen, int motor) {
  if (std::find(seen.begin(), seen.end(), motor) != seen.end())
    throw Failure(kExitUsage, "motor " + std::to_string(motor) + " is named twice");
}

}  // namespace

std::vector<MotorValue> parseMotorValues(const std::vector<std::string>& words, long long min,
                                         long long max) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Only two words without any colon form one pair, so "0 100" is motor 0 with value 100; "0 1:6"
  // goes to the other branch and is refused at "0".
  if (words.size() == 2 && words[0].find(':') == std::string::npos &&
      words[1].find(':') == std::string::npos) {
    pairs.emplace_back(words[0], words[1]);
  } else {
    for (const auto& word : words) {
      const auto colon = word.find(':');
      if (colon == std::string::npos)
        throw Failure(kExitUsage,
                      "'" + word + "': give MOTOR VALUE, or MOTOR:VALUE for each motor");
      pairs.emplace_back(word.substr(0, colon), word.substr(colon + 1));
    }
  }
  std::vector<MotorValue> values;
  std::vector<int> seen;
  for (const auto& [motorWord, valueWord] : pairs) {
    const std::string whole = words.size() == 2 && pairs.size() == 1 ? motorWord + " " + valueWord
                                                                     : motorWord + ":" + valueWord;
    MotorValue mv;
    mv.motor = motorNumber(motorWord, whole);
    requireOnce(seen, mv.motor);
    seen.push_back(mv.motor);
    const auto value = parseInteger(valueWord, min, max);
    if (!value)
      throw Failure(kExitUsage, "'" + whole + "': the value is a whole number from " +
                                    std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                                    valueWord + "'");
    // parseInteger has held the value to min..max, so the cast is exact as long as the caller's
    // bounds fit in 32 bits.
    mv.value = static_cast<std::int32_t>(*value);
    values.push_back(mv);
  }
  return values;
}

std::vector<int> parseMotors(const std::vector<std::string>& words) {
  // "all" counts only as the sole word; in "all 1" it is read as a motor number and refused.
  if (words.size() == 1 && words[0] == "all") return {0, 1, 2};
  std::vector<int> motors;
  for (const auto& word : words) {
    const int motor = motorNumber(word, word);
    requireOnce(motors, motor);
    motors.push_back(motor);
  }
  return motors;
}

}  // namespace kavcli
