#include "library/boards.h"

#include <utility>
#include <vector>

#include "kavrilo/helpers.h"
#include "library/export_guard.h"
#include "base/process_state.h"
#include "transport/spin_lock.h"
#include "transport/thread_param.h"

namespace kav {
namespace {

// The contract's board: its lock and holder serve the contract's connection; its link stands
// for the transport's own (the layers use that one while no other is given them).
kavrilo_board& contractBoard() noexcept {
  static ProcessState<kavrilo_board> state(transport::LinkRole::Contract);
  return state.get();
}

// Stands for every board that was closed (or never opened): it opens nothing, so its commands
// find no connection.
kavrilo_board& closedBoard() noexcept {
  static ProcessState<kavrilo_board> state(transport::LinkRole::Released);
  return state.get();
}

struct BoardTable {
  transport::SpinLock lock;  // guards everything here; held for a look-up or a change
  std::vector<std::shared_ptr<kavrilo_board>> open;
  std::uint64_t lastGeneration = 0;
};
BoardTable& table() noexcept {
  static ProcessState<BoardTable> state;
  return state.get();
}

// The calling thread's choice. Read only once some thread has chosen a board: a process that
// never does touches no thread-local storage (on Windows a statically linked runtime keeps
// system handles for each thread that does).
struct Choice {
  kavrilo_board* board = nullptr;  // nullptr: the contract's
  std::uint64_t generation = 0;    // of the board when it was chosen; 0 matches no board
};
thread_local Choice choice;
std::atomic<bool> boardsChosen{false};

platform::ThreadId thisThread() noexcept { return platform::systemPlatform().currentThreadId(); }

}  // namespace

BoardInUse::BoardInUse() noexcept : board_(&contractBoard()) {
  if (!boardsChosen.load(std::memory_order_relaxed)) return;
  const Choice chosen = choice;
  if (chosen.board == nullptr) return;
  BoardTable& t = table();
  const transport::SpinHold hold(t.lock);
  for (const auto& open : t.open) {
    if (open.get() == chosen.board && open->generation == chosen.generation) {
      held_ = open;
      board_ = open.get();
      return;
    }
  }
  board_ = &closedBoard();
}

BoardLayers::BoardLayers(kavrilo_board& board) noexcept {
  if (board.link.contract) return;  // the layers' own default
  transport::useLink(&board.link);
  motion::useDivisorCache(&board.divisors);
}

BoardLayers::~BoardLayers() {
  transport::useLink(nullptr);
  motion::useDivisorCache(nullptr);
}

bool heldByThisThread(const kavrilo_board& board) noexcept {
  return board.holder.load() == thisThread();
}

std::int32_t openBoard(const char* serial, std::int32_t index, kavrilo_board** out) noexcept {
  if (out == nullptr) return KAVRILO_ERR_INVALID_ARGUMENT;
  if (transport::onReaderThread() || heldByThisThread(BoardInUse().board()))
    return ERR_USB_IO_CALLBACK;
  std::shared_ptr<kavrilo_board> board;
  try {
    board = std::make_shared<kavrilo_board>();
  } catch (...) {
    return ERR_ALLOCATE_THREADPARAM_MEM;
  }
  // Nobody else knows the board yet: its lock is not needed while it opens.
  std::int32_t opened;
  {
    const BoardLayers layers(*board);
    opened = serial != nullptr ? transport::OpenBySerial(serial) : transport::OpenDevice(index);
  }
  if (opened == SUCCESS) {
    BoardTable& t = table();
    const transport::SpinHold hold(t.lock);
    try {
      t.open.push_back(board);
      board->generation = ++t.lastGeneration;
      *out = board.get();
      return SUCCESS;
    } catch (...) {
      opened = ERR_ALLOCATE_THREADPARAM_MEM;
    }
  }
  transport::releaseLink(board->link);
  return opened;
}

std::int32_t closeBoard(kavrilo_board* key) noexcept {
  if (key == nullptr) return KAVRILO_ERR_INVALID_ARGUMENT;
  if (transport::onReaderThread()) return ERR_USB_IO_CALLBACK;
  std::shared_ptr<kavrilo_board> board;
  {
    BoardTable& t = table();
    const transport::SpinHold hold(t.lock);
    for (auto it = t.open.begin(); it != t.open.end(); ++it) {
      if (it->get() != key) continue;
      if (heldByThisThread(**it)) return ERR_USB_IO_CALLBACK;
      board = std::move(*it);
      t.open.erase(it);
      // The table outlives the static destructors: empty, it keeps no storage behind.
      if (t.open.empty()) std::vector<std::shared_ptr<kavrilo_board>>().swap(t.open);
      break;
    }
  }
  if (!board) return KAVRILO_ERR_INVALID_ARGUMENT;
  // Out of the table, no new call finds it; the calls that did end first.
  const LibraryCall call(*board, std::nullopt);
  transport::releaseLink(board->link);
  return SUCCESS;
}

kavrilo_board* useBoard(kavrilo_board* board) noexcept {
  if (board == nullptr && !boardsChosen.load(std::memory_order_relaxed)) return nullptr;
  boardsChosen.store(true, std::memory_order_relaxed);
  Choice chosen{board, 0};
  if (board != nullptr) {
    BoardTable& t = table();
    const transport::SpinHold hold(t.lock);
    for (const auto& open : t.open)
      if (open.get() == board) chosen.generation = open->generation;
  }
  return std::exchange(choice, chosen).board;
}

void closeEveryBoard() noexcept {
  std::vector<std::shared_ptr<kavrilo_board>> open;
  {
    BoardTable& t = table();
    const transport::SpinHold hold(t.lock);
    open.swap(t.open);
  }
  // As the contract's connection at unload: no lock, the process is leaving the library.
  for (const auto& board : open) transport::releaseLink(board->link);
}

}  // namespace kav
