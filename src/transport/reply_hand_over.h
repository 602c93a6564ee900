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
// - After publishing, the reader stores the exchange's number as the last announced one and
//   rings the transfer's wake-up. A transfer first watches that number without sleeping, then
//   sleeps on the wake-up. A ring left by an exchange that took its reply without a sleep is
//   cleared by the next exchange; a late ring (the reply of an exchange that ended) only
//   shortens a sleep, never ends it with a reply: the reply is taken by its exchange's number.
// - Where the platform's reader asks for it (Windows, where a read waiting at the flush must be
//   cancelled and started again), the reader reads only while an exchange wants a reply that it
//   has not published: in between it is parked, and the transfer wakes it when it names its
//   exchange, after the flush. Reports that come while it is parked wait in the input queue and
//   are dropped by that flush, so a second copy of a reply is never read as the answer to a
//   later exchange, however late the reader runs. Elsewhere a read keeps waiting between
//   exchanges, and one that took its report before the flush reads as no report.
// - The wake-ups are the process's own (platform/thread_wake.h), not kernel events: the
//   reply-complete and reply-taken events of the connection are still created and named, and
//   set by its close, but no exchange sets or waits for them.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/short_wait.h"
#include "platform/thread_wake.h"

namespace kav::transport {

class ReplyAssembler;

// The transfer's watch for its reply without sleeping: with a local board the whole round trip
// costs less than putting the thread to sleep and waking it. The watch ends once no report has
// come for kGap, and after kLimit at most, so a slow board or a silent one costs no more than
// that; the transfer then sleeps on its wake-up. Each look spins for kBusyLook,
// then the core goes to whoever else wants it (the reader or the board may be waiting for it).
// An exchange whose first reply report came later than kGap after its request was out (a board
// on a USB bus, which answers in the next polled frame; a slow board) tells the next exchange
// not to watch at all but to sleep at once: its reply cannot come soon either. Each exchange
// learns it afresh, so a board that answers promptly again is watched for again.
struct ReplyWatchTuning {
  static constexpr std::chrono::microseconds kGap{100};
  static constexpr std::chrono::microseconds kLimit{2000};
  static constexpr std::chrono::microseconds kBusyLook{2};
};

class ReplyHandOver {
 public:
  using Clock = std::chrono::steady_clock;

  ReplyHandOver();  // may throw std::bad_alloc: the reply slot is made room for the longest message
  ReplyHandOver(const ReplyHandOver&) = delete;
  ReplyHandOver& operator=(const ReplyHandOver&) = delete;

  // The connection's side of the hand-over, set by the open before the reader starts: the
  // platform and the read handle whose input queue is flushed.
  void attach(platform::Platform& os, platform::FileHandle input) noexcept;

  // --- The transfer's side -------------------------------------------------------------------

  // Begins an exchange: numbers it, marks a transfer in progress and clears a ring of the
  // transfer's wake-up that the exchange before may have left. Returns the exchange's number.
  std::uint64_t beginExchange() noexcept;

  // Called just before the exchange's last report goes out, from when on the board may answer:
  // a reply completed earlier was not this exchange's, and neither are reports still queued
  // from an earlier one. Flushes the input queue, names the exchange as wanted and wakes the
  // parked reader.
  void expectReplies(std::uint64_t exchange) noexcept;

  // Waits up to `timeoutMs` for the exchange's reply and runs `take(data, length)` on it while
  // it is held (the bytes stay valid for the call only). True if the reply was taken, false if
  // the time ran out first.
  template <class Take>
  bool awaitReply(std::uint64_t exchange, std::uint32_t timeoutMs, Take&& take);

  // Called right before the exchange's last report is written, after expectReplies: a report the
  // reader took before this moment arrived before the request and is no answer to it.
  void requestGoesOut() noexcept;

  // Ends the exchange: whatever comes for it from now on is late.
  void endExchange() noexcept;

  // Whether a transfer is between beginExchange and endExchange.
  bool transferInProgress() const noexcept { return waiting_.load(); }

  // --- The reader's side ---------------------------------------------------------------------

  // One report fetched and judged by the reader: holds the input lock for its lifetime, so the
  // exchange it reads as wanted is the one the report came in for.
  class ReportTurn {
   public:
    explicit ReportTurn(ReplyHandOver& handOver)
        : handOver_(handOver), input_(handOver.inputLock_) {}
    // The exchange that wants a reply, 0 for none.
    std::uint64_t wantedExchange() const noexcept { return handOver_.wanted_.load(); }
    // One more report taken for the wanted exchange (a board still sending); the first one's
    // time is noted for the transfer's watch.
    void reportTaken() noexcept;
    // Whether a report the reader took at `receivedAt` came before the wanted exchange's request
    // went out (or before it has gone out at all).
    bool cameBeforeRequest(Clock::time_point receivedAt) const noexcept {
      return receivedAt.time_since_epoch().count() <
             handOver_.requestOutAt_.load(std::memory_order_acquire);
    }
    // A report that went into no reply: late, a second copy, flushed, early or malformed.
    void reportDropped() noexcept {
      handOver_.droppedReports_.fetch_add(1, std::memory_order_relaxed);
    }
    // Publishes the finished reply in `assembled` as the reply to `exchange`; the assembler
    // starts a new reply with the storage of the one taken before.
    void publish(std::uint64_t exchange, ReplyAssembler& assembled) noexcept;

   private:
    ReplyHandOver& handOver_;
    std::lock_guard<std::mutex> input_;
  };
  ReportTurn reportTurn() { return ReportTurn(*this); }

  // After the turn that published `exchange`'s reply: lets its transfer see it (the number it
  // watches, and its wake-up).
  void announce(std::uint64_t exchange) noexcept;

  // Whether an exchange wants reports: one is named and its reply is not `published` (the last
  // exchange whose reply the reader published). The reader reads only then.
  bool wantsReports(std::uint64_t published) const noexcept;

  // Parks the reader until a transfer names an exchange whose reply is not `published`, or
  // wakeReader is called, for up to `milliseconds`. Like the transfer's watch, the reader first
  // watches for the next exchange without sleeping, for kGap at most, if the exchange before came
  // that soon (a caller polling the board): waking a sleeping reader would cost the exchange more
  // than its whole round trip with a local board.
  void parkReader(std::uint64_t published, std::uint32_t milliseconds) noexcept;

  // Wakes the parked reader (the close, after it has set the reader's stop).
  void wakeReader() noexcept;

  // The device has gone: no reply can come any more. A transfer waiting for one stops waiting,
  // and so does every later one (the connection is done for).
  void inputGone() noexcept;
  bool isInputGone() const noexcept { return inputGone_.load(); }

  // The input reports that answered no exchange so far: the ones the reader judged late, early,
  // second or malformed, and the ones the flushes before each request dropped unread.
  std::uint64_t droppedReports() const noexcept;

 private:
  // Watches without sleeping until the exchange's reply has been announced, or until the watch
  // gives up (ReplyWatchTuning).
  void watch(std::uint64_t exchange, std::uint32_t timeoutMs) const noexcept;

  // One look of a watch: spins until `done()` or for kBusyLook, then lets the core go to whoever
  // else wants it (the reader or the board may be waiting for it).
  template <class Done>
  static void lookBriefly(const Done& done) noexcept {
    const Clock::time_point busyUntil = Clock::now() + ReplyWatchTuning::kBusyLook;
    while (!done() && Clock::now() < busyUntil) platform::cpuRelax();
    std::this_thread::yield();
  }

  // After the exchange's wait: whether the next exchange should watch (its first report came
  // within kGap of `awaitStart`).
  void learnFrom(Clock::time_point awaitStart) noexcept;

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
  platform::ThreadWake replyWake_;   // rung by the reader when it has announced a reply
  platform::ThreadWake readerWake_;  // rung when an exchange is named, and by the close

  // The reader's side only: the last exchange came within kGap of the park before it.
  bool readerWatchFirst_ = true;

  // The transfer's side only.
  std::uint64_t lastExchange_ = 0;  // the transfer's numbering
  bool watchFirst_ = true;  // the last exchange's first report came soon: watch for this one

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
  // When the wanted exchange's first report was taken (steady-clock ticks), 0 before it. Set
  // under inputLock_ by the reader, cleared under it when an exchange is named wanted.
  std::atomic<Clock::rep> firstReportAt_{0};

  // When the wanted exchange's last report went out (steady-clock ticks); the largest value from
  // when it is named until then, so that nothing the reader takes meanwhile counts as an answer.
  std::atomic<Clock::rep> requestOutAt_{0};
  std::atomic<std::uint64_t> droppedReports_{0};

  std::atomic<bool> waiting_{false};  // a transfer is in progress
  std::atomic<bool> inputGone_{false};
};

template <class Take>
bool ReplyHandOver::awaitReply(std::uint64_t exchange, std::uint32_t timeoutMs, Take&& take) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
  const auto millisecondsLeft = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<std::uint32_t>(std::max<decltype(left)>(left, 0));
  };
  if (watchFirst_) watch(exchange, timeoutMs);
  bool taken = takeIfPublished(exchange, take);
  for (std::uint32_t remaining = millisecondsLeft(); !taken && remaining > 0 && !isInputGone();
       remaining = millisecondsLeft()) {
    replyWake_.sleep(remaining);
    taken = takeIfPublished(exchange, take);
  }
  learnFrom(start);
  return taken;
}

}  // namespace kav::transport
