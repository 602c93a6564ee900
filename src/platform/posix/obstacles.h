// What stands in the way of using a per-user object of the file system (the registry's objects,
// the run-time directory of simulated boards, a board's lock file), in words that name the path
// and its owner: another user who made the name first, a symlink, FIFO or directory in the place
// of a file, an object left open to others. The library refuses such objects; this says why.
#pragma once
#include <sys/stat.h>

#include <string>

namespace kav::platform::posix {

enum class ObjectKind { File, Directory };

// "" when nothing stands in the way: the object is missing (it is made when needed), or it is a
// `kind` of this user that no other user may write to (a file: that no other user may open).
std::string objectObstacle(const std::string& path, ObjectKind kind);

// The same for an object whose lstat is `st`.
std::string objectObstacle(const std::string& path, const struct stat& st, ObjectKind kind);

// Everything that stands in the way of the registry objects `blockName` and `mutexName`, the
// run-time directory, and the lock file of the board at `devicePath` when it is a simulated
// board (empty: no board), joined by "; "; "" when nothing does.
std::string openObstacles(const std::string& blockName, const std::string& mutexName,
                          const std::string& devicePath);

}  // namespace kav::platform::posix
