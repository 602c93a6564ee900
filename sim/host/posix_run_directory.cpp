#include "host/posix_run_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "host/simulated_board.h"

namespace kav::sim {

std::string defaultRunDirectory() {
  const char* simDir = std::getenv("KAVRILO_SIM_DIR");
  if (simDir != nullptr && *simDir != '\0') return simDir;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && *runtimeDir != '\0') return std::string(runtimeDir) + "/kavrilo";
  return "/tmp/kavrilo-" + std::to_string(::getuid());
}

void prepareRunDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create run-time directory " + path + ": " + std::strerror(errno));
  }
  // Also a directory made just now: mkdir made it with 0700 less the umask, and someone may have
  // been first with the name.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("run-time directory " + path + " is not a directory");
  }
  if (!isTrustedRunDirectory(info, ::geteuid())) {
    throw std::runtime_error("run-time directory " + path +
                             " must belong to this user and must not be writable by others");
  }
}

bool isTrustedRunDirectory(const struct stat& info, uid_t user) {
  return S_ISDIR(info.st_mode) && info.st_uid == user && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

TemporaryRunDirectory::TemporaryRunDirectory(bool exportAsSimDir) : exported_(exportAsSimDir) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavrilo-sim-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("cannot create a temporary directory: ") + std::strerror(errno));
  }
  path_ = pattern;
  if (exported_) {
    const char* previous = std::getenv("KAVRILO_SIM_DIR");
    hadPrevious_ = previous != nullptr;
    if (hadPrevious_) previous_ = previous;
    ::setenv("KAVRILO_SIM_DIR", path_.c_str(), 1);
  }
}

TemporaryRunDirectory::~TemporaryRunDirectory() {
  if (exported_) {
    if (hadPrevious_) {
      ::setenv("KAVRILO_SIM_DIR", previous_.c_str(), 1);
    } else {
      ::unsetenv("KAVRILO_SIM_DIR");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kav::sim
