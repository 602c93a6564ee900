// A private run-time directory for one test or benchmark, removed with everything in it on
// destruction. With `exportAsSimDir` it is also KAVRILO_SIM_DIR for the lifetime of the object
// (the previous value is restored), so that the library searches it for boards.
#pragma once
#include <string>

namespace kav::test {

class TemporaryRunDirectory {
 public:
  explicit TemporaryRunDirectory(bool exportAsSimDir = true);
  ~TemporaryRunDirectory();
  TemporaryRunDirectory(const TemporaryRunDirectory&) = delete;
  TemporaryRunDirectory& operator=(const TemporaryRunDirectory&) = delete;
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  bool exported_;
  bool hadPrevious_ = false;
  std::string previous_;
};

}  // namespace kav::test
