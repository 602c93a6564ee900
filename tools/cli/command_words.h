// A batch file's line as the words of a command line.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kavcli {

// Splits `line` at blanks. Single or double quotes keep blanks inside a word; a word that starts
// with '#' begins a comment that runs to the end of the line; a leading "kavrilo" is dropped, so
// that lines can be copied from a shell. Nothing for an unterminated quote.
std::optional<std::vector<std::string>> commandWords(const std::string& line);

}  // namespace kavcli
