#include "transport/reply_hand_over.h"

#include <thread>

#include "transport/framing.h"
#include "transport/reassembly.h"

namespace kav::transport {

ReplyHandOver::ReplyHandOver() { replyData_.reserve(kMaxMessageLength); }

void ReplyHandOver::attach(platform::Platform& os, platform::FileHandle input, platform::EventHandle replyComplete,
                           platform::EventHandle replyTaken) noexcept {
  os_ = &os;
  input_ = input;
  replyComplete_ = replyComplete;
  replyTaken_ = replyTaken;
}

std::uint64_t ReplyHandOver::beginExchange() noexcept {
  const std::uint64_t exchange = ++lastExchange_;
  waiting_ = true;
  os_->resetEvent(replyComplete_);
  return exchange;
}

void ReplyHandOver::expectReplies(std::uint64_t exchange) noexcept {
  const std::unique_lock<std::mutex> input = platform::lockSoon(inputLock_);
  {
    const std::unique_lock<std::mutex> guard = platform::lockSoon(replyLock_);
    replyReady_ = false;
  }
  wanted_ = exchange;
  os_->flushInput(input_);
}

bool ReplyHandOver::acknowledge() noexcept { return os_->setEvent(replyTaken_); }

void ReplyHandOver::endExchange() noexcept {
  wanted_ = 0;
  waiting_ = false;
}

void ReplyHandOver::ReportTurn::publish(std::uint64_t exchange, ReplyAssembler& assembled) noexcept {
  const std::lock_guard<std::mutex> guard(handOver_.replyLock_);
  handOver_.replyLength_ = assembled.length();
  assembled.handOver(handOver_.replyData_);
  handOver_.replyExchange_ = exchange;
  handOver_.replyReady_ = true;
}

bool ReplyHandOver::announce(std::uint64_t exchange) noexcept {
  announced_.store(exchange, std::memory_order_release);
  return os_->setEvent(replyComplete_);
}

bool ReplyHandOver::watch(std::uint64_t exchange, std::uint32_t timeoutMs) const noexcept {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::min<Clock::duration>(ReplyWatchTuning::kLimit, std::chrono::milliseconds(timeoutMs));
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
    while (announced_.load(std::memory_order_acquire) != exchange && Clock::now() < busyUntil) platform::cpuRelax();
    std::this_thread::yield();
  }
}

}  // namespace kav::transport
