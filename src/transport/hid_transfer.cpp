// One request/reply exchange over the open connection: the request goes out in 65-byte reports,
// then the reader's reply for this exchange is awaited and copied out.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "kavrilo.h"
#include "transport/connection.h"
#include "transport/device_error.h"
#include "transport/framing.h"
#include "platform/short_wait.h"

namespace kav::transport {
namespace {

std::int32_t writeFailureCode(platform::WriteResult result) noexcept {
  switch (result) {
    case platform::WriteResult::DeviceNotConnected: return ERR_DEVICE_NOT_CONNECTED;
    case platform::WriteResult::TimedOut: return ERR_USB_WRITE_TIMEOUT;
    case platform::WriteResult::ResultFailed: return ERR_USB_WRITE_RESULT;
    case platform::WriteResult::StartFailed:
    case platform::WriteResult::Written: break;
  }
  return ERR_USB_WRITE;
}

// Writes every report of the request; 0 or the code of the first report that failed.
std::int32_t writeRequest(Connection& c, TThreadParam& tp, std::uint64_t exchange, const std::uint8_t* request,
                          std::uint32_t requestLength, std::uint32_t& accepted, std::uint32_t timeout) noexcept {
  platform::Platform& os = *c.WriteHandle.owner();
  const std::uint32_t reports = reportCount(requestLength);
  Report report;
  for (std::uint32_t k = 0; k < reports; ++k) {
    buildReport(request, requestLength, k, report);
    if (k + 1 == reports) {
      // From here on the board may answer: a reply completed earlier was not this exchange's,
      // and neither are reports still queued from an earlier one (a board that answered twice).
      // The reader judges each report under InputLock, so it judges a report by the exchange
      // it came in for: one read before the flush by the one before, any later by this one.
      const std::unique_lock<std::mutex> input = platform::lockSoon(tp.InputLock);
      {
        const std::unique_lock<std::mutex> guard = platform::lockSoon(tp.ReplyLock);
        tp.ReplyReady = false;
      }
      tp.WantedExchange = exchange;
      os.flushInput(tp.ReadHandle);
    }
    const platform::WriteOutcome written =
        os.writeReport(c.WriteHandle.get(), c.WrEvent.get(), report.data(), kReportLength, timeout);
    if (written.result != platform::WriteResult::Written) return writeFailureCode(written.result);
    if (written.bytesWritten == kReportLength) accepted += report[kPayloadLengthByte];
  }
  return SUCCESS;
}

// Takes this exchange's reply if the reader has published it. True if it was there.
bool takeReply(TThreadParam& tp, std::uint64_t exchange, std::uint8_t* reply, std::uint32_t replyCapacity,
               std::uint32_t& replyLength, std::int32_t& code) noexcept {
  const std::unique_lock<std::mutex> guard = platform::lockSoon(tp.ReplyLock);
  if (!tp.ReplyReady || tp.ReplyExchange != exchange) return false;
  tp.ReplyReady = false;
  const std::uint32_t n = tp.ReplyLength;
  if (n > 0 && tp.ReplyData[0] == kDeviceErrorMarker) {
    code = deviceErrorCode(tp.ReplyData.data(), n);
  } else if (n > 0) {
    const std::uint32_t count = std::min(n, replyCapacity);
    if (count > 0) std::memcpy(reply, tp.ReplyData.data(), count);  // a buffer of capacity 0 may be null
    replyLength = count;
  }
  return true;
}

std::int32_t waitFailureCode(platform::WaitOutcome outcome) noexcept {
  switch (outcome) {
    case platform::WaitOutcome::TimedOut: return ERR_USB_READ_TIMEOUT;
    case platform::WaitOutcome::Abandoned: return ERR_USB_READ_WAIT_ABANDONED;
    case platform::WaitOutcome::Failed:
    case platform::WaitOutcome::Signalled: break;
  }
  return ERR_USB_READ_WAIT_FAILED;
}

// Watches for this exchange's reply without sleeping while the board answers promptly: with a
// local board the whole round trip costs less than putting this thread to sleep and waking it.
// The watch ends once no report has come for kReplyWatchGap, and after kReplyWatchLimit at most,
// so a slow board or a silent one costs no more than that; the caller then sleeps on the event.
bool watchForReply(const TThreadParam& tp, std::uint64_t exchange, std::uint32_t timeout) noexcept {
  using Clock = std::chrono::steady_clock;
  constexpr auto kReplyWatchGap = std::chrono::microseconds(100);
  constexpr auto kReplyWatchLimit = std::chrono::microseconds(2000);
  constexpr auto kBusyLook = std::chrono::microseconds(2);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::min<Clock::duration>(kReplyWatchLimit, std::chrono::milliseconds(timeout));
  Clock::time_point lastReport = start;
  std::uint32_t reports = tp.ReportsTaken.load(std::memory_order_relaxed);
  for (;;) {
    if (tp.ReplyPublished.load(std::memory_order_acquire) == exchange) return true;
    const Clock::time_point now = Clock::now();
    const std::uint32_t taken = tp.ReportsTaken.load(std::memory_order_relaxed);
    if (taken != reports) {
      reports = taken;
      lastReport = now;
    }
    if (now >= end || now - lastReport > kReplyWatchGap) return false;
    // A short busy look first, then the core goes to whoever else wants it (the reader or the
    // board may be waiting for this very core).
    const Clock::time_point busyUntil = now + kBusyLook;
    while (tp.ReplyPublished.load(std::memory_order_acquire) != exchange && Clock::now() < busyUntil) platform::cpuRelax();
    std::this_thread::yield();
  }
}

// Waits up to `timeout` for this exchange's reply; a signal left by a reply the exchange does
// not own (it was discarded) only shortens the wait.
std::int32_t awaitReply(Connection& c, TThreadParam& tp, std::uint64_t exchange, std::uint8_t* reply,
                        std::uint32_t replyCapacity, std::uint32_t& replyLength, std::uint32_t timeout) noexcept {
  platform::Platform& os = *c.SyncThreadToIOEvent.owner();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
  const auto millisecondsLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<std::uint32_t>(std::max<decltype(left)>(left, 0));
  };
  std::int32_t code = SUCCESS;
  if (watchForReply(tp, exchange, timeout) && takeReply(tp, exchange, reply, replyCapacity, replyLength, code))
    return code;
  for (std::uint32_t remaining = millisecondsLeft();;) {
    const platform::WaitOutcome outcome = os.waitEvent(c.SyncThreadToIOEvent.get(), remaining);
    if (takeReply(tp, exchange, reply, replyCapacity, replyLength, code)) return code;
    if (outcome != platform::WaitOutcome::Signalled) return waitFailureCode(outcome);
    remaining = millisecondsLeft();
    if (remaining == 0) return ERR_USB_READ_TIMEOUT;
  }
}

}  // namespace

std::int32_t connectionTransfer(const std::uint8_t* request, std::uint32_t requestLength, std::uint32_t& accepted,
                                std::uint8_t* reply, std::uint32_t replyCapacity, std::uint32_t& replyLength,
                                std::uint32_t timeout) noexcept {
  Connection& c = connection();
  if (c.ReaderThreadId != platform::kNoThreadId &&
      c.ReaderThread.owner()->currentThreadId() == c.ReaderThreadId)
    return ERR_USB_IO_CALLBACK;
  const std::int32_t checked = CheckConnection();
  if (checked != SUCCESS) return checked;
  if (!isFrameable(requestLength)) return ERR_USB_WRITE;  // its offsets would not fit 16 bits

  accepted = 0;
  replyLength = 0;
  TThreadParam& tp = *c.ThreadParam;
  platform::Platform& os = *c.SyncThreadToIOEvent.owner();
  const std::uint64_t exchange = ++c.LastExchange;
  tp.Waiting = true;
  os.resetEvent(c.SyncThreadToIOEvent.get());  // a signal of an earlier, discarded reply

  std::int32_t code = writeRequest(c, tp, exchange, request, requestLength, accepted, timeout);
  if (code == SUCCESS) {
    code = awaitReply(c, tp, exchange, reply, replyCapacity, replyLength, timeout);
    if (!os.setEvent(c.SyncIOToThreadEvent.get())) code = ERR_IO_TO_TH_SETEVENT;
  }
  // Whatever comes from now on is late. No lock: until the reader sees this it may still
  // publish a reply to this exchange, which no later exchange takes.
  tp.WantedExchange = 0;
  tp.Waiting = false;
  return code;
}

}  // namespace kav::transport
