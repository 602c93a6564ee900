#include "platform/posix/board_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace kav::platform::posix {
namespace {

constexpr const char* kBoardSuffix = ".board";
constexpr const char* kLockSuffix = ".lock";

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

BoardLock lockFile(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return BoardLock::Taken;
    if (errno == EWOULDBLOCK) return BoardLock::Held;
    if (errno != EINTR) return BoardLock::Unavailable;
  }
}

std::string procLocksText() {
  std::ifstream in("/proc/locks");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Besides the flock that is the ownership, the owner holds a POSIX record lock on the same file,
// which the kernel tells at once with the holder's pid (F_GETLK); the table of /proc/locks, the
// only place that tells a flock's holder, takes the kernel tens of milliseconds to read, and a
// brief holder (a command of the kavrilo tool) has often let go by then. The record lock goes
// when the owner closes any descriptor of the file, so it only ever names a holder, while the
// flock alone decides who owns the board.
// `pid` if that process lives, else 0. The kernel's table names the process that took a flock,
// also when it has ended and a child it forked without exec keeps the lock: that child cannot be
// told, and a dead process is no answer.
std::int32_t livingOrNone(std::int32_t pid) {
  if (pid <= 0) return 0;
  return ::kill(pid, 0) == 0 || errno == EPERM ? pid : 0;
}

void markHolder(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  (void)::fcntl(fd, F_SETLK, &whole);
}

// The holder of the board whose lock file (or node) is open as `fd`: the record lock's holder,
// else the flock's holder as /proc/locks tells it; 0 when neither can be told.
std::int32_t holderOf(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK && whole.l_pid > 0)
    return static_cast<std::int32_t>(whole.l_pid);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return livingOrNone(flockHolder(procLocksText(), st.st_dev, st.st_ino));
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The simulated board's lock file, made when it is missing. Never followed through a symlink
// (ELOOP), and only a regular file of this user counts (else EPERM): a FIFO or another user's
// file would take a lock that no other opener of the board sees as the same one.
UniqueFd openLockFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EPERM;
    return UniqueFd();
  }
  return fd;
}

// Locks the lock file at `path`. The lock counts only while the path still names the file it was
// taken on: a file removed or replaced meanwhile (a cleaner, a simulator ending) is a lock that a
// later opener cannot see, so the taking starts again on the file now there.
BoardLock lockLockFile(const std::string& path, UniqueFd& locked, std::int32_t& holder) {
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueFd fd = openLockFile(path);
    if (!fd) return BoardLock::Unavailable;
    const BoardLock taken = lockFile(fd.get());
    if (taken == BoardLock::Held) holder = holderOf(fd.get());
    if (taken != BoardLock::Taken) return taken;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        sameFile(held, named)) {
      locked = std::move(fd);
      return BoardLock::Taken;
    }
  }
  errno = EAGAIN;
  return BoardLock::Unavailable;
}

// The boards this process owns, by lock path. Only an open looks into it, and an ownership
// released after the map is gone (at exit) never touches it, so it can be an ordinary static:
// an unloaded library leaves nothing of it behind.
std::mutex ownedLock;
std::map<std::string, std::weak_ptr<BoardOwnership>>& ownedBoards() {
  static std::map<std::string, std::weak_ptr<BoardOwnership>> owned;
  return owned;
}

// The holder that refused this process's last open of each board, by lock path (under
// ownedLock): told at the moment of the refusal, while it surely still held the board.
std::map<std::string, std::int32_t>& refusingHolders() {
  static std::map<std::string, std::int32_t> holders;
  return holders;
}

// The process's ownership under `key`, else one made by `lock`, which returns the locked file.
template <class Lock>
BoardLock own(const std::string& key, std::shared_ptr<BoardOwnership>& owner, Lock&& lock) {
  const std::lock_guard<std::mutex> guard(ownedLock);
  auto& owned = ownedBoards();
  if (auto existing = owned[key].lock()) {
    owner = std::move(existing);
    return BoardLock::Taken;
  }
  UniqueFd locked;
  std::int32_t holder = 0;
  const BoardLock taken = lock(locked, holder);
  if (taken != BoardLock::Taken) {
    owned.erase(key);
    if (taken == BoardLock::Held) refusingHolders()[key] = holder;
    return taken;
  }
  refusingHolders().erase(key);
  owner = std::make_shared<BoardOwnership>();
  owner->lockedFile = std::move(locked);
  owner->notForChildren = ForkCut(owner->lockedFile.get());
  markHolder(owner->lockedFile.get());
  owned[key] = owner;
  return taken;
}

}  // namespace
BoardLock ownHidrawBoard(const std::string& path, int fd, std::shared_ptr<BoardOwnership>& owner) {
  return own(path, owner, [fd](UniqueFd& locked, std::int32_t& holder) {
    const BoardLock taken = lockFile(fd);
    if (taken == BoardLock::Held) holder = holderOf(fd);
    // The lock belongs to the open file, which a duplicate keeps open after this handle closes.
    if (taken == BoardLock::Taken) locked.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (taken == BoardLock::Taken && !locked) {
      ::flock(fd, LOCK_UN);  // this handle closes on the refusal; no lock may stay behind
      return BoardLock::Unavailable;
    }
    return taken;
  });
}

BoardLock ownSimulatedBoard(const std::string& boardPath, std::shared_ptr<BoardOwnership>& owner) {
  const std::string lockPath = simulatedBoardLockPath(boardPath);
  return own(lockPath, owner, [&lockPath](UniqueFd& locked, std::int32_t& holder) {
    return lockLockFile(lockPath, locked, holder);
  });
}

std::string simulatedBoardLockPath(const std::string& boardPath) {
  const std::string stem =
      endsWith(boardPath, kBoardSuffix)
          ? boardPath.substr(0, boardPath.size() - std::char_traits<char>::length(kBoardSuffix))
          : boardPath;
  return stem + kLockSuffix;
}

std::int32_t flockHolder(const std::string& procLocks, dev_t device, ino_t inode) {
  // "1: FLOCK  ADVISORY  WRITE 4711 00:19:1234 0 EOF": id, class, mode, access, pid, then the
  // file as major:minor (hexadecimal) and inode.
  std::istringstream lines(procLocks);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> id >> kind) || kind != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long number = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &number) != 3) continue;
    if (major == ::major(device) && minor == ::minor(device) && number == inode && pid > 0)
      return static_cast<std::int32_t>(pid);
  }
  return 0;
}

std::int32_t boardHolder(const std::string& devicePath) {
  struct stat board {};
  if (::lstat(devicePath.c_str(), &board) != 0) return 0;
  const std::string targetPath =
      S_ISSOCK(board.st_mode) ? simulatedBoardLockPath(devicePath) : devicePath;
  const std::lock_guard<std::mutex> guard(ownedLock);
  const auto owned = ownedBoards().find(targetPath);
  if (owned != ownedBoards().end() && !owned->second.expired())
    return static_cast<std::int32_t>(::getpid());
  // Opened only to ask (this process holds no record lock on it that the close would drop); a
  // node this user may not open is asked about in the kernel's table alone.
  std::int32_t now = 0;
  const UniqueFd target(::open(targetPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (target)
    now = holderOf(target.get());
  else if (::stat(targetPath.c_str(), &st) == 0)
    now = livingOrNone(flockHolder(procLocksText(), st.st_dev, st.st_ino));
  if (now != 0) return now;
  // The refuser, unless it was this process itself (another open file of its own, now closed).
  const auto refused = refusingHolders().find(targetPath);
  if (refused == refusingHolders().end() || refused->second == ::getpid()) return 0;
  return livingOrNone(refused->second);
}

}  // namespace kav::platform::posix
