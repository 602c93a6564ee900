// The one board a command talks to: found and opened on construction, closed on destruction.
#pragma once
#include <string>
#include <vector>

#include "options.h"

namespace kavcli {

// The message for several attached boards and no choice: how to choose, and each index and serial.
std::string ambiguousChoice(const std::vector<std::string>& serials);

class BoardSession {
 public:
  // Lists the boards and opens the one `options` name: by serial, else by index, else by
  // $KAVRILO_SERIAL, else the only one. Throws a Failure with kExitNoBoard when there is none, it
  // is not listed, or it cannot be opened, and a usage Failure listing them when several are
  // attached and none was chosen.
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
