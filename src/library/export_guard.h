// The one rule at the export boundary: every export runs its routine through one of the guards
// below, chosen by what the routine touches.
//
// - `boardCommand`: a command that talks to the board. It holds the library lock for its whole
//   length (request, reply, decoding and any update of the divisor cache, as one unit), waiting
//   for it no longer than the command's own timeout.
// - `exclusive`: any other export that touches the process's shared state (the device list, the
//   registry slot, the connection, the divisor cache, the notification's message). It holds the
//   library lock for its whole length and waits for it as long as it takes (every holder ends
//   within its own bounded waits).
// - `guarded`: a pure export (conversions, constant and per-thread texts). No lock.
//
// Each guard also turns any exception that would escape (in practice std::bad_alloc) into the
// export's failure value: nothing but a result crosses the boundary.
//
// A call that cannot wait for the lock is refused at once, without waiting: one made on a thread
// that is inside a call of the library already (a completion routine or APC of the client's that
// runs during the library's alertable waits), and one made on a connection's reader thread,
// whose replies the holder may be waiting for. Guarded routines therefore call routines, never
// exports.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>

#include "kavrilo.h"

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

// One export call's hold on the library lock, if it could be had.
class LibraryCall {
 public:
  enum class Entry {
    Entered,   // the lock is held until the object goes
    Refused,   // the calling thread may not wait for it (see above)
    TimedOut,  // not had within the timeout
  };
  // Waits up to `timeoutMs` for the lock, without limit when there is none.
  explicit LibraryCall(std::optional<std::uint32_t> timeoutMs) noexcept;
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

  Entry entry() const noexcept { return entry_; }

 private:
  Entry entry_;
};

// A board command: ERR_USB_IO_CALLBACK when refused; ERR_USB_WRITE_TIMEOUT when the lock was not
// had within `timeout` (nothing was sent, no out value written); ERR_UNKNOWN_ERROR when storage
// could not be had.
template <class Routine>
std::int32_t boardCommand(std::uint32_t timeout, Routine&& routine) noexcept {
  const LibraryCall call(timeout);
  switch (call.entry()) {
    case LibraryCall::Entry::Entered: break;
    case LibraryCall::Entry::Refused: return ERR_USB_IO_CALLBACK;
    case LibraryCall::Entry::TimedOut: return ERR_USB_WRITE_TIMEOUT;
  }
  return guarded(std::int32_t{ERR_UNKNOWN_ERROR}, std::forward<Routine>(routine));
}

// Another export that touches shared state: `refused` when refused, `failed` when storage could
// not be had.
template <class Result, class Routine>
Result exclusive(Result refused, Result failed, Routine&& routine) noexcept {
  const LibraryCall call(std::nullopt);
  if (call.entry() != LibraryCall::Entry::Entered) return refused;
  return guarded(failed, std::forward<Routine>(routine));
}

// The same for an export whose one failure value serves both (0 devices, index -1, empty text).
template <class Result, class Routine>
Result exclusive(Result none, Routine&& routine) noexcept {
  return exclusive(none, none, std::forward<Routine>(routine));
}

// The same for an export with no result: when refused it does nothing.
template <class Routine>
void exclusive(Routine&& routine) noexcept {
  const LibraryCall call(std::nullopt);
  if (call.entry() == LibraryCall::Entry::Entered) guarded(std::forward<Routine>(routine));
}

}  // namespace kav
