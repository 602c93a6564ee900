// One board, one owner. A board sends each input report to every open handle and the wire format
// has no request id, so a second process with the board open would read the first one's replies.
// The write handle of an open therefore holds an exclusive flock, which the kernel drops when its
// holder closes it or dies: on the hidraw node itself, or on "<serial>.lock" beside a simulated
// board's socket. A second process's open finds it held and fails at once. Within the process
// the ownership is shared: every handle of the board refers to it, and the lock goes with the last.
// An open whose ownership cannot be had is refused as well: a lock that is not taken protects
// nobody. A simulated board's lock file that is missing is made (mode 0600); a symlink, FIFO,
// directory or another user's file in its place refuses the open.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "platform/posix/fork_cut.h"

namespace kav::platform::posix {

enum class BoardLock {
  Taken,        // this open file now owns the board
  Held,         // another open file (another process) owns it
  Unavailable,  // the lock cannot be had (no regular lock file of this user, no flock on the
                // node): the open is refused, errno says why
};

// This process's ownership of one board: it keeps the locked open file alive.
struct BoardOwnership {
  UniqueFd lockedFile;
  ForkCut notForChildren;  // lockedFile, in a child forked without exec (fork_cut.h)
};

// The process's ownership of the hidraw node at `path`, open as `fd`: the one it has already, or
// a new one with the lock taken on `fd`. `owner` is empty unless the result is Taken.
BoardLock ownHidrawBoard(const std::string& path, int fd, std::shared_ptr<BoardOwnership>& owner);

// The same for a simulated board, whose lock file the simulator made beside its socket (or this
// call makes, when it is missing).
BoardLock ownSimulatedBoard(const std::string& boardPath, std::shared_ptr<BoardOwnership>& owner);

// "<dir>/<serial>.lock" for the simulated board whose socket is "<dir>/<serial>.board".
std::string simulatedBoardLockPath(const std::string& boardPath);

// The process that holds the owner lock on the file with this device and inode, as /proc/locks
// (its text in `procLocks`) tells; 0 when none does. Waiters ("->" lines) are not holders.
std::int32_t flockHolder(const std::string& procLocks, dev_t device, ino_t inode);

// The process that has the board at `devicePath` open (a hidraw node or a simulated board's
// socket), 0 when none or when it cannot be told. When none holds it now but this process's last
// open of it was refused by another process, that process, as long as it lives: a holder
// that ran only briefly (a command of the kavrilo tool) may have let go by the time the refused
// one asks, and its refusal is still to be explained.
std::int32_t boardHolder(const std::string& devicePath);

}  // namespace kav::platform::posix
