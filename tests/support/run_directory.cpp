/*
 * Creates a uniquely named directory under TMPDIR, or /tmp when that is unset or empty, optionally
 * points KAVRILO_SIM_DIR at it, and undoes both on destruction.
 */
#include "run_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace kav::test {

TemporaryRunDirectory::TemporaryRunDirectory(bool exportAsSimDir) : exported_(exportAsSimDir) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavrilo-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("cannot create a temporary directory: ") +
                             std::strerror(errno));
  }
  path_ = pattern;
  if (exported_) {
    const char* previous = std::getenv("KAVRILO_SIM_DIR");
    // An unset variable is unset again later; an empty one is restored as empty.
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

}  // namespace kav::test
