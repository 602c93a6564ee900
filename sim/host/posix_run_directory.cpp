/*
 * Chooses the directory for a board's run-time entries, creates it when missing and returns it
 * open, testing it by name first and then through the descriptor with the same predicate, and
 * throwing when a test fails.
 */
#include "host/posix_run_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/simulated_board.h"

namespace kav::sim {

// An empty variable counts as unset: with KAVRILO_SIM_DIR="" and XDG_RUNTIME_DIR=/run/user/1000
// the result is /run/user/1000/kavrilo.
std::string defaultRunDirectory() {
  const char* simDir = std::getenv("KAVRILO_SIM_DIR");
  if (simDir != nullptr && *simDir != '\0') return simDir;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && *runtimeDir != '\0') return std::string(runtimeDir) + "/kavrilo";
  return "/tmp/kavrilo-" + std::to_string(::getuid());
}

void prepareRunDirectory(const std::string& path) {
  // Only the last path component is created, so a missing parent throws here.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create run-time directory " + path + ": " +
                             std::strerror(errno));
  }
  // Also a directory made just now: mkdir made it with 0700 less the umask, and someone may have
  // been first with the name.
  struct stat info {};
  // lstat does not follow a final symlink, so a link to a directory is refused too.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("run-time directory " + path + " is not a directory");
  }
  // The predicate below also refuses a foreign owner; testing it first lets the message name both
  // uids.
  if (info.st_uid != ::geteuid()) {
    throw std::runtime_error("run-time directory " + path + " belongs to uid " +
                             std::to_string(info.st_uid) + ", not to this user (uid " +
                             std::to_string(::geteuid()) + "): remove it, or set KAVRILO_SIM_DIR");
  }
  if (!isTrustedRunDirectory(info, ::geteuid())) {
    throw std::runtime_error("run-time directory " + path +
                             " must belong to this user and must not be writable by others");
  }
}

UniqueFd openRunDirectory(const std::string& path) {
  prepareRunDirectory(path);
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!dir || ::fstat(dir.get(), &info) != 0 || !isTrustedRunDirectory(info, ::geteuid())) {
    throw std::runtime_error("run-time directory " + path + " changed while it was opened");
  }
  return dir;
}

bool isTrustedRunDirectory(const struct stat& info, uid_t user) {
  // Others may read: 0755 passes, while 0775 keeps the group write bit (020) and fails.
  return S_ISDIR(info.st_mode) && info.st_uid == user && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace kav::sim
