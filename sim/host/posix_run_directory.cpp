#include "host/posix_run_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/simulated_board.h"

namespace kav::sim {

std::string defaultRunDirectory() {
  const char* simDir = std::getenv("KAVRILO_SIM_DIR");
  if (simDir != nullptr && *simDir != '\0') return simDir;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr) return std::string(runtimeDir) + "/kavrilo";
  return "/tmp/kavrilo-" + std::to_string(::getuid());
}

void prepareRunDirectory(const std::string& path, bool sharedParent) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create run-time directory " + path + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("run-time directory " + path + " is not a directory");
  }
  if (sharedParent && (info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)) {
    throw std::runtime_error("run-time directory " + path + " must belong to this user with mode 0700");
  }
}

}  // namespace kav::sim
