// The library's board watch, owned: tells when boards arrive or leave.
#pragma once
#include <chrono>

#include "kavrilo.h"

namespace kavcli {

class BoardWatch {
 public:
  BoardWatch() : watch_(openboardwatch()) {}
  BoardWatch(const BoardWatch&) = delete;
  BoardWatch& operator=(const BoardWatch&) = delete;
  ~BoardWatch() { closeboardwatch(watch_); }

  // Waits up to `period` (less on Ctrl-C); true if boards arrived or left meanwhile. Without a
  // watch (the system refused one) it just waits.
  bool waitForChange(std::chrono::milliseconds period);

 private:
  TBoardWatch* watch_;
};

}  // namespace kavcli
