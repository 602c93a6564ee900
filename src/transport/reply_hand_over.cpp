#include "transport/reply_hand_over.h"

#include <thread>

#include "transport/framing.h"
#include "transport/reassembly.h"

namespace kav::transport {

ReplyHandOver::ReplyHandOver() { replyData_.reserve(kMaxMessageLength); }

void ReplyHandOver::attach(platform::Platform& os, platform::FileHandle input,
                           platform::EventHandle replyComplete) noexcept {
  os_ = &os;
  input_ = input;
  replyComplete_ = replyComplete;
}

std::uint64_t ReplyHandOver::beginExchange() noexcept {
  const std::uint64_t exchange = ++lastExchange_;
  waiting_ = true;
  if (signalMayRemain_) os_->resetEvent(replyComplete_);
  signalMayRemain_ = false;
  return exchange;
}

void ReplyHandOver::expectReplies(std::uint64_t exchange) noexcept {
  const std::unique_lock<std::mutex> input = platform::lockSoon(inputLock_);
  {
    const std::unique_lock<std::mutex> guard = platform::lockSoon(replyLock_);
    replyReady_ = false;
  }
  wanted_ = exchange;
  firstReportAt_.store(0, std::memory_order_relaxed);
  os_->flushInput(input_);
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
  if (handOver_.firstReportAt_.load(std::memory_order_relaxed) == 0)
    handOver_.firstReportAt_.store(Clock::now().time_since_epoch().count(),
                                   std::memory_order_relaxed);
}

bool ReplyHandOver::announce(std::uint64_t exchange) noexcept {
  // Sequentially consistent, as the transfer's store of sleeping_ and load of announced_: either
  // this sees it sleep, or it sees the reply announced before it would sleep.
  announced_.store(exchange);
  if (!sleeping_.load()) return true;
  return os_->setEvent(replyComplete_);
}

void ReplyHandOver::learnFrom(Clock::time_point awaitStart) noexcept {
  // The reader noted the time under the input lock before it published; the reply was taken under
  // the reply lock after that, so the note is there if a report came.
  const Clock::rep first = firstReportAt_.load(std::memory_order_relaxed);
  watchFirst_ = first != 0 &&
                Clock::time_point(Clock::duration(first)) - awaitStart <= ReplyWatchTuning::kGap;
}

bool ReplyHandOver::watch(std::uint64_t exchange, std::uint32_t timeoutMs) const noexcept {
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start +
      std::min<Clock::duration>(ReplyWatchTuning::kLimit, std::chrono::milliseconds(timeoutMs));
  Clock::time_point lastReport = start;
  std::uint32_t reports = reportsTaken_.load(std::memory_order_relaxed);
  for (;;) {
    if (announced_.load(std::memory_order_acquire) == exchange) return true;
    const Clock::time_point now = Clock::now();
    const std::uint32_t taken = reportsTaken_.load(std::memory_order_relaxed);
    if (taken != reports) {
      reports = taken;
      lastReport = now;
    }
    if (now >= end || now - lastReport > ReplyWatchTuning::kGap) return false;
    const Clock::time_point busyUntil = now + ReplyWatchTuning::kBusyLook;
    while (announced_.load(std::memory_order_acquire) != exchange && Clock::now() < busyUntil)
      platform::cpuRelax();
    std::this_thread::yield();
  }
}

}  // namespace kav::transport
