// The board the calling thread's library calls act on, for as long as the guard lives: a board
// of its own (several boards in one process), or, for none, the process's one connection.
#pragma once
#include "kavrilo.h"

namespace kavcli::serve {

class CurrentBoard {
 public:
  explicit CurrentBoard(kavrilo_board* board)
      : active_(board != nullptr), previous_(active_ ? kavrilo_use_board(board) : nullptr) {}
  CurrentBoard(const CurrentBoard&) = delete;
  CurrentBoard& operator=(const CurrentBoard&) = delete;
  ~CurrentBoard() {
    if (active_) kavrilo_use_board(previous_);
  }

 private:
  bool active_;
  kavrilo_board* previous_;
};

}  // namespace kavcli::serve
