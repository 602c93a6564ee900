// Whole-file reads and replacements. A replacement goes through a new temporary file of a unique
// name beside the target (created exclusively, never through a symlink, mode 0600), synced, then
// renamed over the target and the directory synced, so that a reader (or the next start after a
// crash) sees the old contents or the new ones, never a part, and nothing planted in the
// directory is written through.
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
