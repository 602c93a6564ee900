// The boards of the process: the contract's connection, and those opened as boards of their own
// (kavrilo_board_open), each with its connection, divisor cache and lock. Each thread has a
// current board (kavrilo_use_board), the contract's until it chooses another; every export acts
// on it. The table of open boards and each thread's choice are read under a short lock of their
// own, so threads on different boards never wait for each other.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "kavrilo.h"
#include "library/turn_lock.h"
#include "motion/divisor_cache.h"
#include "platform/platform.h"
#include "transport/connection.h"

struct kavrilo_board {
  explicit kavrilo_board(kav::transport::LinkRole role = kav::transport::LinkRole::Own) noexcept
      : link(role) {}

  kav::transport::BoardLink link;
  kav::motion::DivisorCache divisors = kav::motion::kDefaultDivisorCache;
  kav::TurnLock lock;  // one call on the board at a time, served in the order they came
  std::atomic<kav::platform::ThreadId> holder{kav::platform::kNoThreadId};  // the lock's holder
  std::uint64_t generation = 0;  // told apart from a later board at the same address
};

namespace kav {

// The board the calling thread's call acts on, kept alive for the length of the call: the
// contract's, an open board, or, for a board that was closed, one that stays closed.
class BoardInUse {
 public:
  BoardInUse() noexcept;
  kavrilo_board& board() const noexcept { return *board_; }

 private:
  std::shared_ptr<kavrilo_board> held_;
  kavrilo_board* board_;
};

// Points the layers below at `board`'s connection and divisor cache for the calling thread, for
// the object's lifetime.
class BoardLayers {
 public:
  explicit BoardLayers(kavrilo_board& board) noexcept;
  ~BoardLayers();
  BoardLayers(const BoardLayers&) = delete;
  BoardLayers& operator=(const BoardLayers&) = delete;
};

// Whether the calling thread holds `board`'s lock: a call from inside a call.
bool heldByThisThread(const kavrilo_board& board) noexcept;

// kavrilo_board_open, kavrilo_board_close and kavrilo_use_board.
std::int32_t openBoard(const char* serial, std::int32_t index, kavrilo_board** board) noexcept;
std::int32_t closeBoard(kavrilo_board* board) noexcept;
kavrilo_board* useBoard(kavrilo_board* board) noexcept;

// Closes every board opened beside the contract's connection (unload).
void closeEveryBoard() noexcept;

}  // namespace kav
