#include "arguments.h"

namespace kavcli {

const CLI::Validator& decimalOrHex() {
  static const CLI::Validator validator(
      [](std::string& text) {
        const std::size_t digits = text.rfind('-', 0) == 0 || text.rfind('+', 0) == 0 ? 1 : 0;
        if (text.size() <= digits) return std::string();
        const bool hex = text.size() > digits + 1 && text[digits] == '0' &&
                         (text[digits + 1] == 'x' || text[digits + 1] == 'X');
        if (!hex) {
          const std::size_t first = text.find_first_not_of('0', digits);
          if (first == std::string::npos) text = text.substr(0, digits) + "0";
          else if (first > digits) text.erase(digits, first - digits);
        }
        return std::string();
      },
      "", "decimal or 0x-hex");
  return validator;
}

CLI::Option* addMotorArgument(CLI::App* command, int& motor) {
  return command->add_option("MOTOR", motor, "motor number: 0, 1 or 2")
      ->required()
      ->transform(decimalOrHex())
      ->check(CLI::Range(0, 2));
}

}  // namespace kavcli
