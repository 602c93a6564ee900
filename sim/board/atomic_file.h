// Whole-file reads and replacements. A replacement goes through a temporary file beside the
// target and a rename, so that a reader (or the next start after a crash) sees the old contents
// or the new ones, never a part.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kav::sim {

// The file's bytes, or nothing when it does not exist or cannot be read.
std::optional<std::vector<unsigned char>> readWholeFile(const std::string& path);

// Replaces the file with `bytes`; false when it cannot (the old file is then left as it was).
bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace kav::sim
