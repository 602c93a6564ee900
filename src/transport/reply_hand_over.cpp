/*
 * Passes one reply at a time from the thread that reads reports to the thread that waits for it.
 * For each exchange the transfer calls beginExchange, expectReplies, requestGoesOut, awaitReply
 * and endExchange in that order. The reader publishes inside a ReportTurn and announces
 * afterwards, so an announced number means the slot was already filled. Where both locks are held,
 * the input lock is taken before the reply lock.
 */
#include "transport/reply_hand_over.h"

#include <limits>
#include <thread>

#include "transport/framing.h"
#include "transport/reassembly.h"

namespace kav::transport {

ReplyHandOver::ReplyHandOver() { replyData_.reserve(kMaxMessageLength); }

void ReplyHandOver::attach(platform::Platform& os, platform::FileHandle input) noexcept {
  os_ = &os;
  input_ = input;
}

std::uint64_t ReplyHandOver::beginExchange() noexcept {
  const std::uint64_t exchange = ++lastExchange_;
  waiting_ = true;
  replyWake_.clear();  // a ring left by the exchange before, whose reply was taken without a sleep
  return exchange;
}

void ReplyHandOver::expectReplies(std::uint64_t exchange) noexcept {
  {
    // Same lock order as publish, which runs while its ReportTurn holds the input lock; the
    // reverse order here could deadlock the two threads.
    const std::unique_lock<std::mutex> input = platform::lockSoon(inputLock_);
    {
      const std::unique_lock<std::mutex> guard = platform::lockSoon(replyLock_);
      replyReady_ = false;
    }
    firstReportAt_.store(0, std::memory_order_relaxed);
    // Flushed before the exchange is named: a parked reader starts its read only once it sees
    // the name, so that read can take nothing from before the flush.
    os_->flushInput(input_);
    requestOutAt_.store(std::numeric_limits<Clock::rep>::max(), std::memory_order_release);
    wanted_ = exchange;
  }
  // Rung after both locks are released, so the woken reader does not block at once on the input
  // lock.
  readerWake_.ring();
}

void ReplyHandOver::requestGoesOut() noexcept {
  requestOutAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

std::uint64_t ReplyHandOver::droppedReports() const noexcept {
  const std::uint64_t flushed = os_ ? os_->flushedReports(input_) : 0;
  return droppedReports_.load(std::memory_order_relaxed) + flushed;
}

void ReplyHandOver::endExchange() noexcept {
  wanted_ = 0;
  waiting_ = false;
}

void ReplyHandOver::ReportTurn::publish(std::uint64_t exchange,
                                        ReplyAssembler& assembled) noexcept {
  const std::lock_guard<std::mutex> guard(handOver_.replyLock_);
  handOver_.replyLength_ = assembled.length();
  assembled.handOver(handOver_.replyData_);
  handOver_.replyExchange_ = exchange;
  handOver_.replyReady_ = true;
}

void ReplyHandOver::ReportTurn::reportTaken() noexcept {
  handOver_.reportsTaken_.fetch_add(1, std::memory_order_relaxed);
  // A separate load and store are enough, because the turn holds the input lock that expectReplies
  // also takes to clear the time.
  if (handOver_.firstReportAt_.load(std::memory_order_relaxed) == 0)
    handOver_.firstReportAt_.store(Clock::now().time_since_epoch().count(),
                                   std::memory_order_relaxed);
}

void ReplyHandOver::announce(std::uint64_t exchange) noexcept {
  announced_.store(exchange, std::memory_order_release);
  replyWake_.ring();
}

bool ReplyHandOver::wantsReports(std::uint64_t published) const noexcept {
  const std::uint64_t wanted = wanted_.load();
  // With 7 published, wanted 7 or 0 gives false and wanted 8 gives true.
  return wanted != 0 && wanted != published;
}

void ReplyHandOver::parkReader(std::uint64_t published, std::uint32_t milliseconds) noexcept {
  const Clock::time_point start = Clock::now();
  if (readerWatchFirst_) {
    const Clock::time_point end = start + ReplyWatchTuning::kGap;
    const auto named = [&] { return wantsReports(published); };
    while (!named() && Clock::now() < end) lookBriefly(named);
    if (named()) return;
  }
  readerWake_.sleep(milliseconds);
  // The time includes the watch above, so a watch that ran out normally turns the flag off. The
  // next park then sleeps at once, and one that ends within 100 microseconds turns it on again.
  readerWatchFirst_ = Clock::now() - start <= ReplyWatchTuning::kGap;
}

void ReplyHandOver::wakeReader() noexcept { readerWake_.ring(); }

void ReplyHandOver::inputGone() noexcept {
  // Only the first call rings; later waits see the flag before they sleep, after one try at a
  // reply already published.
  if (inputGone_.exchange(true)) return;
  replyWake_.ring();
}

void ReplyHandOver::learnFrom(Clock::time_point awaitStart) noexcept {
  // The reader noted the time under the input lock before it published; the reply was taken under
  // the reply lock after that, so the note is there if a report came.
  const Clock::rep first = firstReportAt_.load(std::memory_order_relaxed);
  // A first report 80 microseconds after awaitStart, or before it, keeps the watch on; one at 250,
  // or none, turns it off.
  watchFirst_ = first != 0 &&
                Clock::time_point(Clock::duration(first)) - awaitStart <= ReplyWatchTuning::kGap;
}

void ReplyHandOver::watch(std::uint64_t exchange, std::uint32_t timeoutMs) const noexcept {
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start +
      std::min<Clock::duration>(ReplyWatchTuning::kLimit, std::chrono::milliseconds(timeoutMs));
  const auto announced = [&] { return announced_.load(std::memory_order_acquire) == exchange; };
  Clock::time_point lastReport = start;
  std::uint32_t reports = reportsTaken_.load(std::memory_order_relaxed);
  while (!announced()) {
    const Clock::time_point now = Clock::now();
    const std::uint32_t taken = reportsTaken_.load(std::memory_order_relaxed);
    if (taken != reports) {
      reports = taken;
      lastReport = now;
    }
    // Each new report restarts the gap: with reports seen at 90 and 180 microseconds and none
    // after, the watch gives up soon after 280.
    if (now >= end || now - lastReport > ReplyWatchTuning::kGap) return;
    lookBriefly(announced);
  }
}

}  // namespace kav::transport
