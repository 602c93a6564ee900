// The run-time directory of simulated boards on Linux and the files in it.
#pragma once
#include <string>

namespace kav::sim {

// Creates `path` (mode 0700) when it is missing. A directory the simulator chose itself under
// /tmp must be a real directory owned by this user and closed to others, so that no one else can
// plant or read boards in it. Throws std::runtime_error with the reason.
void prepareRunDirectory(const std::string& path, bool sharedParent);

}  // namespace kav::sim
