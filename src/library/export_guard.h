// The one rule at the export boundary: every export runs its routine through one of the guards
// below, chosen by what the routine touches.
//
// Every export acts on the calling thread's current board (library/boards.h): the contract's
// connection, or a board opened beside it. Each board has its lock.
//
// - `boardCommand`: a command that talks to the board. It holds the board's lock for its whole
//   length (request, reply, decoding and any update of the divisor cache, as one unit), waiting
//   for it no longer than the command's own timeout.
// - `exclusive`: any other export that touches the board's state (its connection, slot and
//   index, its divisor cache). It holds the board's lock for its whole length and waits for it
//   as long as it takes (every holder ends within its own bounded waits).
// - `listed`: an export of what the boards share (the device list, the notification's message).
//   It holds the list's lock, which no holder keeps longer than one enumeration.
// - `guarded`: a pure export (conversions, constant and per-thread texts). No lock.
//
// Each guard also turns any exception that would escape (in practice std::bad_alloc) into the
// export's failure value: nothing but a result crosses the boundary.
//
// A call that cannot wait for a lock is refused at once, without waiting: one made on a thread
// that is inside a call on its board already (a completion routine or APC of the client's that
// runs during the library's alertable waits), and one made on a connection's reader thread,
// whose replies the holder may be waiting for. Guarded routines therefore call routines, never
// exports.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>

#include "kavrilo.h"
#include "library/boards.h"

namespace kav {

// Turns an escaping exception into `onFailure`.
template <class Routine, class Result>
Result guarded(Result onFailure, Routine&& routine) noexcept {
  try {
    return std::forward<Routine>(routine)();
  } catch (...) {
    return onFailure;
  }
}

// The same for a routine with no result.
template <class Routine>
void guarded(Routine&& routine) noexcept {
  try {
    std::forward<Routine>(routine)();
  } catch (...) {
  }
}

// One call's hold on a board's lock, if it could be had.
class LibraryCall {
 public:
  enum class Entry {
    Entered,   // the lock is held until the object goes
    Refused,   // the calling thread may not wait for it (see above)
    TimedOut,  // not had within the timeout
  };
  // Waits up to `timeoutMs` for `board`'s lock, without limit when there is none.
  LibraryCall(kavrilo_board& board, std::optional<std::uint32_t> timeoutMs) noexcept;
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

  Entry entry() const noexcept { return entry_; }

 private:
  kavrilo_board& board_;
  Entry entry_;
};

// One export call on the calling thread's current board: the board kept for the call, its lock
// held, and the layers below pointed at it.
class BoardCall {
 public:
  explicit BoardCall(std::optional<std::uint32_t> timeoutMs) noexcept
      : call_(inUse_.board(), timeoutMs) {}
  BoardCall(const BoardCall&) = delete;
  BoardCall& operator=(const BoardCall&) = delete;

  LibraryCall::Entry entry() const noexcept { return call_.entry(); }
  // Runs `routine` against the board; only once entered.
  template <class Routine>
  auto run(Routine&& routine) -> decltype(routine()) {
    const BoardLayers layers(inUse_.board());
    return std::forward<Routine>(routine)();
  }

 private:
  BoardInUse inUse_;
  LibraryCall call_;
};

// One export call's hold on the list's lock, if it could be had: refused on a thread that is
// inside a call on its board already, and on a reader thread.
class ListCall {
 public:
  ListCall() noexcept;
  ~ListCall();
  ListCall(const ListCall&) = delete;
  ListCall& operator=(const ListCall&) = delete;

  bool entered() const noexcept { return entered_; }

 private:
  bool entered_;
};

// A board command: ERR_USB_IO_CALLBACK when refused; ERR_USB_WRITE_TIMEOUT when the lock was not
// had within `timeout` (nothing was sent, no out value written); ERR_UNKNOWN_ERROR when storage
// could not be had.
template <class Routine>
std::int32_t boardCommand(std::uint32_t timeout, Routine&& routine) noexcept {
  BoardCall call(timeout);
  switch (call.entry()) {
    case LibraryCall::Entry::Entered: break;
    case LibraryCall::Entry::Refused: return ERR_USB_IO_CALLBACK;
    case LibraryCall::Entry::TimedOut: return ERR_USB_WRITE_TIMEOUT;
  }
  return guarded(std::int32_t{ERR_UNKNOWN_ERROR}, [&] { return call.run(routine); });
}

// Another export that touches the board's state: `refused` when refused, `failed` when storage
// could not be had.
template <class Result, class Routine>
Result exclusive(Result refused, Result failed, Routine&& routine) noexcept {
  BoardCall call(std::nullopt);
  if (call.entry() != LibraryCall::Entry::Entered) return refused;
  return guarded(failed, [&] { return call.run(routine); });
}

// The same for an export whose one failure value serves both (0 devices, index -1, empty text).
template <class Result, class Routine>
Result exclusive(Result none, Routine&& routine) noexcept {
  return exclusive(none, none, std::forward<Routine>(routine));
}

// The same for an export with no result: when refused it does nothing.
template <class Routine>
void exclusive(Routine&& routine) noexcept {
  BoardCall call(std::nullopt);
  if (call.entry() == LibraryCall::Entry::Entered) guarded([&] { call.run(routine); });
}

// An export of what the boards share: `refused` when refused, `failed` when storage could not
// be had.
template <class Result, class Routine>
Result listed(Result refused, Result failed, Routine&& routine) noexcept {
  const ListCall call;
  if (!call.entered()) return refused;
  return guarded(failed, std::forward<Routine>(routine));
}

// The same with one value for both.
template <class Result, class Routine>
Result listed(Result none, Routine&& routine) noexcept {
  return listed(none, none, std::forward<Routine>(routine));
}

}  // namespace kav
