// Terminal control sequences for output that is redrawn in place.
#pragma once
#include <string>

namespace kavcli {

// Text that replaces a block of `previousLines` lines printed last (0 for the first draw) with
// `block` (lines ending in '\n'): cursor up, each line cleared to its end, the rest cleared.
std::string replaceBlock(int previousLines, const std::string& block);

// Text that replaces the current line with `line`.
std::string replaceLine(const std::string& line);

int lineCount(const std::string& block);

}  // namespace kavcli
