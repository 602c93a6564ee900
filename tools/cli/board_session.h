// The one board a command talks to: found and opened on construction, closed on destruction.
#pragma once
#include <string>

#include "options.h"

namespace kavcli {

class BoardSession {
 public:
  // Lists the boards and opens the one `options` name (by serial, else by index). Throws a
  // Failure with kExitNoBoard when there is none, it is not listed, or it cannot be opened.
  explicit BoardSession(const Options& options);
  BoardSession(const BoardSession&) = delete;
  BoardSession& operator=(const BoardSession&) = delete;
  ~BoardSession();

  int index() const { return index_; }
  const std::string& serial() const { return serial_; }

 private:
  int index_ = -1;
  std::string serial_;
};

}  // namespace kavcli
