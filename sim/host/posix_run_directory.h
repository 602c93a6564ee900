// The run-time directory of simulated boards on Linux and the files in it.
#pragma once
#include <sys/stat.h>

#include <string>

#include "base/unique_fd.h"

namespace kav::sim {

// Creates `path` (mode 0700) when it is missing. Whoever made it, it must then be a real
// directory (not a symlink) owned by this user and writable by no one else, as the library
// requires of the directory it lists boards from: another user who made it first (under /tmp
// anyone can) could otherwise plant files that the simulator writes through, or boards of their
// own. Throws std::runtime_error with the reason.
void prepareRunDirectory(const std::string& path);

// `path` prepared as above and opened once (O_DIRECTORY | O_NOFOLLOW), checked again on the open
// directory itself: every later entry is made, locked and removed relative to it (the *at()
// calls), so a directory swapped for a symlink or another one after the start is never followed.
// Throws std::runtime_error with the reason.
UniqueFd openRunDirectory(const std::string& path);

// The check above on a directory's lstat: the library's rule for a run-time directory.
bool isTrustedRunDirectory(const struct stat& info, uid_t user);

}  // namespace kav::sim
