// Whole-file reads and replacements. A replacement goes through a new temporary file of a unique
// name beside the target (created exclusively, never through a symlink, mode 0600), synced, then
// renamed over the target and the directory synced, so that a reader (or the next start after a
// crash) sees the old contents or the new ones, never a part, and nothing planted in the
// directory is written through.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace kav::sim {

// A file named by the directory it is in, opened once, and its name there: what is done to it
// later goes through that directory, wherever its path may lead by then.
struct DirectoryEntry {
  UniqueFd dir;
  std::string name;
};
// The entry of `path`; its `dir` is invalid when the directory cannot be opened.
DirectoryEntry openDirectoryEntry(const std::string& path);

// The bytes of the file `name` in the open directory `dir` (never through a symlink), or
// nothing when it does not exist or cannot be read.
std::optional<std::vector<unsigned char>> readWholeFileAt(int dir, const std::string& name);

// Replaces the file `name` in the open directory `dir` with `bytes`; false when it cannot (the
// old file is then left as it was).
bool replaceFileAt(int dir, const std::string& name, const std::vector<unsigned char>& bytes);

// Removes the temporary files that replacements of `name` in `dir` left behind when their
// process was killed between making one and renaming it. Only for a caller that is the one
// writer of `name` (a simulator holding its serial's lock); returns how many went.
int sweepTemporaries(int dir, const std::string& name);

}  // namespace kav::sim
