// A batch file cut into its lines, within bounds: no line longer than kMaxBatchLineBytes, no
// batch larger than kMaxBatchBytes, and text only (no NUL byte), so that a wrong file given to
// 'run' (/dev/zero, a binary) is refused with its line number instead of filling the memory.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavcli {

inline constexpr std::size_t kMaxBatchLineBytes = 1024 * 1024;
inline constexpr std::size_t kMaxBatchBytes = 64 * 1024 * 1024;

class BatchLines {
 public:
  // `name` is how errors name the file: "jobs.txt", "<stdin>".
  explicit BatchLines(std::string name) : name_(std::move(name)) {}

  // Adds the next piece of the file. Throws a usage Failure "NAME:LINE: ..." for a line that is
  // too long or holds a NUL byte, and for a batch that is too large.
  void add(std::string_view piece);
  // The lines, the last one also without its line end.
  std::vector<std::string> finish();

 private:
  std::string name_;
  std::vector<std::string> lines_;
  std::string partial_;
  std::size_t total_ = 0;

  void refuse(const std::string& why) const;
};

}  // namespace kavcli
