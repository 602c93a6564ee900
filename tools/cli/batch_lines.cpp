/*
 * Cuts a file that arrives in pieces of whatever size into lines: add() keeps an unfinished line
 * in partial_ until a later piece brings its newline, and finish(), called last, moves the result
 * out.
 */
#include "batch_lines.h"

#include "failure.h"

namespace kavcli {

void BatchLines::refuse(const std::string& why) const {
  throw Failure(kExitUsage, name_ + ":" + std::to_string(lines_.size() + 1) + ": " + why);
}

void BatchLines::add(std::string_view piece) {
  total_ += piece.size();
  if (total_ > kMaxBatchBytes)
    refuse("the batch is larger than 64 MiB; 'run' takes a file of commands, one a line");
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    if (part.find('\0') != std::string_view::npos)
      refuse("the line holds a NUL byte: 'run' takes a text file of commands, one a line");
    if (partial_.size() + part.size() > kMaxBatchLineBytes)
      refuse("the line is longer than 1 MiB (1048576 bytes): 'run' takes one command a line");
    partial_.append(part);
    if (end == std::string_view::npos) return;
    lines_.push_back(std::move(partial_));
    // A moved-from string has an unspecified value.
    partial_.clear();
    piece.remove_prefix(end + 1);
  }
}

std::vector<std::string> BatchLines::finish() {
  if (!partial_.empty()) lines_.push_back(std::move(partial_));
  partial_.clear();
  return std::move(lines_);
}

}  // namespace kavcli
