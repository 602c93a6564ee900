// A board as its hosts serve it: reports from sessions in, the packets to send to every session
// out, with the board's clock following the steady clock (or moved by hand) and the fault plan
// of the reply path applied. Thread-safe: a host's I/O thread and its tests may call it at once.
// Hosts (the AF_UNIX socket host, the Windows named-pipe host) add only their I/O.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/reply_delivery.h"
#include "board/report_framing.h"

namespace kav::sim {

class BoardService {
 public:
  struct Options {
    // true: board time moves only through advance(); false: it follows the steady clock.
    bool manualClock = false;
    // Receives a readable line per request, reply and event.
    std::function<void(const std::string&)> log;
  };

  explicit BoardService(Options options);

  // One packet from `session`. Returns what to send to every session, in order; each
  // delivery's delay counts from the one before it.
  std::vector<Delivery> takePacket(std::uint64_t session, const std::uint8_t* data,
                                   std::size_t size);
  void endSession(std::uint64_t session);

  // Brings the board up to the steady clock; true while it has motion to follow (call again
  // within a few milliseconds), false when it can wait for the next packet.
  bool tick();
  // Moves board time on (manual clock only).
  void advance(std::chrono::microseconds duration);

  template <class F>
  auto withBoard(F&& f) -> std::invoke_result_t<F, Board&> {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(board_);
  }

  void setFaults(const FaultPlan& plan);
  FaultPlan faults() const;
  void log(const std::string& line) const;

 private:
  using Clock = std::chrono::steady_clock;
  std::vector<Delivery> answer(const Message& request);
  std::vector<Delivery> deliver(const Message& reply);
  void followClock();  // with mutex_ held

  Options options_;
  mutable std::mutex mutex_;  // board_, faults_, lastTick_
  Board board_;
  FaultPlan faults_;
  Clock::time_point lastTick_ = Clock::now();
  std::mutex sessionsMutex_;
  std::map<std::uint64_t, RequestAssembler> sessions_;
};

}  // namespace kav::sim
