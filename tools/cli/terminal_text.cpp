/*
 * Builds strings of escape sequences that overwrite earlier terminal output; nothing is printed
 * here.
 */
#include "terminal_text.h"

#include <algorithm>

namespace kavcli {

std::string replaceBlock(int previousLines, const std::string& block) {
  std::string out;
  if (previousLines > 0) out += "\x1b[" + std::to_string(previousLines) + "A\r";
  std::size_t begin = 0;
  while (begin < block.size()) {
    std::size_t end = block.find('\n', begin);
    // A last line without '\n' is still drawn and ended with one.
    if (end == std::string::npos) end = block.size();
    out.append(block, begin, end - begin);
    out += "\x1b[K\n";
    begin = end + 1;
  }
  // Removes leftover lines when the new block is shorter than the old.
  out += "\x1b[J";
  return out;
}

std::string replaceLine(const std::string& line) { return "\r" + line + "\x1b[K"; }

int lineCount(const std::string& block) {
  return static_cast<int>(std::count(block.begin(), block.end(), '\n'));
}

}  // namespace kavcli
