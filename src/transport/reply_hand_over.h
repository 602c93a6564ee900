// How a finished reply goes from the reader thread to the transfer that asked for it: the
// exchange numbers, the reply slot, the two events, and the transfer's watch for its reply
// before it sleeps. The transfer (HidTransfer) and the reader (ReadThreadProc) share one
// ReplyHandOver per connection, inside its TThreadParam, and touch the shared reply only through
// its methods.
//
// The contract:
// - Exchanges are numbered from 1; 0 names none. One exchange runs at a time (the transfer side
//   is called by one thread at a time: the callers hold the library lock).
// - The wanted exchange is the one whose reply the reader may take, 0 for none. A reply that
//   completes while no exchange wants one is late and is discarded: an old answer is never read
//   as the answer to a new question. The transfer names its exchange, and flushes the input
//   queue, under the input lock just before its last report goes out; the reader fetches and
//   judges each report under the same lock. So a report read before the flush is judged by the
//   exchange before it, and one read after it by the new one. The return of the wanted exchange
//   to 0 takes no lock: until the reader sees it, it may still publish a reply to the exchange
//   that ended, which no later exchange takes.
// - The finished reply is published by the reader and taken by the transfer, both under the
//   reply lock, with the number of the exchange it answers. It goes over by a swap of buffers,
//   so the reader reads on at once instead of waiting until the reply has been taken, and it
//   never changes a reply while the transfer copies from it. Each exchange takes at most one
//   reply; a second copy of it (a board that answered twice) is discarded.
// - After publishing, the reader stores the exchange's number as the last published one and
//   sets the reply-complete event. A transfer first watches that number without sleeping, then
//   sleeps on the event. The event is auto-reset and is reset when an exchange begins, so a
//   signal left by an earlier, discarded reply only shortens a wait, never ends it with a reply.
// - After its wait the transfer sets the reply-taken event, whatever the outcome.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/short_wait.h"

namespace kav::transport {

class ReplyAssembler;

// The transfer's watch for its reply without sleeping: with a local board the whole round trip
// costs less than putting the thread to sleep and waking it. The watch ends once no report has
// come for kGap, and after kLimit at most, so a slow board or a silent one costs no more than
// that; the transfer then sleeps on the reply-complete event. Each look spins for kBusyLook,
// then the core goes to whoever else wants it (the reader or the board may be waiting for it).
struct ReplyWatchTuning {
  static constexpr std::chrono::microseconds kGap{100};
  static constexpr std::chrono::microseconds kLimit{2000};
  static constexpr std::chrono::microseconds kBusyLook{2};
};

class ReplyHandOver {
 public:
  ReplyHandOver();  // may throw std::bad_alloc: the reply slot is made room for the longest message
  ReplyHandOver(const ReplyHandOver&) = delete;
  ReplyHandOver& operator=(const ReplyHandOver&) = delete;

  // The connection's side of the hand-over, set by the open before the reader starts: the
  // platform, the read handle whose input queue is flushed, and the two events (owned by the
  // connection, which keeps them until the reader has finished).
  void attach(platform::Platform& os, platform::FileHandle input, platform::EventHandle replyComplete,
              platform::EventHandle replyTaken) noexcept;

  // --- The transfer's side -------------------------------------------------------------------

  // Begins an exchange: numbers it, marks a transfer in progress and clears a reply-complete
  // signal left by an earlier, discarded reply. Returns the exchange's number.
  std::uint64_t beginExchange() noexcept;

  // Called just before the exchange's last report goes out, from when on the board may answer:
  // a reply completed earlier was not this exchange's, and neither are reports still queued
  // from an earlier one. Names the exchange as wanted and flushes the input queue.
  void expectReplies(std::uint64_t exchange) noexcept;

  // Waits up to `timeoutMs` for the exchange's reply and runs `take(data, length)` on it while
  // it is held (the bytes stay valid for the call only). Signalled if the reply was taken;
  // otherwise the outcome of the last wait, TimedOut when the time ran out on signals of replies
  // the exchange does not own.
  template <class Take>
  platform::WaitOutcome awaitReply(std::uint64_t exchange, std::uint32_t timeoutMs, Take&& take);

  // Sets the reply-taken event; false if it cannot be set.
  bool acknowledge() noexcept;

  // Ends the exchange: whatever comes for it from now on is late.
  void endExchange() noexcept;

  // Whether a transfer is between beginExchange and endExchange.
  bool transferInProgress() const noexcept { return waiting_.load(); }

  // --- The reader's side ---------------------------------------------------------------------

  // One report fetched and judged by the reader: holds the input lock for its lifetime, so the
  // exchange it reads as wanted is the one the report came in for.
  class ReportTurn {
   public:
    explicit ReportTurn(ReplyHandOver& handOver) : handOver_(handOver), input_(handOver.inputLock_) {}
    // The exchange that wants a reply, 0 for none.
    std::uint64_t wantedExchange() const noexcept { return handOver_.wanted_.load(); }
    // One more report taken for the wanted exchange (a board still sending).
    void reportTaken() noexcept { handOver_.reportsTaken_.fetch_add(1, std::memory_order_relaxed); }
    // Publishes the finished reply in `assembled` as the reply to `exchange`; the assembler
    // starts a new reply with the storage of the one taken before.
    void publish(std::uint64_t exchange, ReplyAssembler& assembled) noexcept;

   private:
    ReplyHandOver& handOver_;
    std::lock_guard<std::mutex> input_;
  };
  ReportTurn reportTurn() { return ReportTurn(*this); }

  // After the turn that published `exchange`'s reply: lets its transfer see it (the number it
  // watches, then the reply-complete event). False if the event cannot be set.
  bool announce(std::uint64_t exchange) noexcept;

 private:
  // Whether the exchange's reply has been announced, watched without sleeping (ReplyWatchTuning).
  bool watch(std::uint64_t exchange, std::uint32_t timeoutMs) const noexcept;

  // Takes the exchange's reply if it is published and not taken yet.
  template <class Take>
  bool takeIfPublished(std::uint64_t exchange, Take& take) {
    const std::unique_lock<std::mutex> guard = platform::lockSoon(replyLock_);
    if (!replyReady_ || replyExchange_ != exchange) return false;
    replyReady_ = false;
    take(static_cast<const std::uint8_t*>(replyData_.data()), replyLength_);
    return true;
  }

  platform::Platform* os_ = nullptr;
  platform::FileHandle input_ = platform::FileHandle::None;
  platform::EventHandle replyComplete_ = platform::EventHandle::None;  // SyncThreadToIOEvent
  platform::EventHandle replyTaken_ = platform::EventHandle::None;     // SyncIOToThreadEvent

  std::uint64_t lastExchange_ = 0;  // the transfer's numbering

  // The finished reply and the exchange it answers, under replyLock_.
  std::mutex replyLock_;
  std::vector<std::uint8_t> replyData_;
  std::uint32_t replyLength_ = 0;
  std::uint64_t replyExchange_ = 0;
  bool replyReady_ = false;

  // The wanted exchange: set under inputLock_, which the reader holds while it judges a report.
  std::mutex inputLock_;
  std::atomic<std::uint64_t> wanted_{0};

  // What the transfer watches: the exchange of the last announced reply, and the reports taken
  // for a wanted exchange so far.
  std::atomic<std::uint64_t> announced_{0};
  std::atomic<std::uint32_t> reportsTaken_{0};

  std::atomic<bool> waiting_{false};  // a transfer is in progress
};

template <class Take>
platform::WaitOutcome ReplyHandOver::awaitReply(std::uint64_t exchange, std::uint32_t timeoutMs, Take&& take) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto millisecondsLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<std::uint32_t>(std::max<decltype(left)>(left, 0));
  };
  if (watch(exchange, timeoutMs) && takeIfPublished(exchange, take)) return platform::WaitOutcome::Signalled;
  for (std::uint32_t remaining = millisecondsLeft();;) {
    const platform::WaitOutcome outcome = os_->waitEvent(replyComplete_, remaining);
    if (takeIfPublished(exchange, take)) return platform::WaitOutcome::Signalled;
    if (outcome != platform::WaitOutcome::Signalled) return outcome;
    remaining = millisecondsLeft();
    if (remaining == 0) return platform::WaitOutcome::TimedOut;
  }
}

}  // namespace kav::transport
