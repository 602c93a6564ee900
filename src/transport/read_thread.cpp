// The reader thread of an open connection: reads input reports one at a time, reassembles the
// reply of the exchange in progress and hands it to the waiting transfer.
#include <algorithm>
#include <memory>

#include "kavrilo.h"
#include "transport/event_names.h"
#include "transport/framing.h"
#include "transport/owned_handle.h"
#include "transport/reassembly.h"
#include "transport/thread_param.h"

namespace kav::transport {
namespace {

std::int32_t replyTakenStatus(platform::WaitOutcome outcome) noexcept {
  switch (outcome) {
    case platform::WaitOutcome::Signalled: return SUCCESS;
    case platform::WaitOutcome::TimedOut: return ERR_RD_TH_TIMEOUT;
    case platform::WaitOutcome::Abandoned: return ERR_RD_TH_WAIT_ABANDONED;
    case platform::WaitOutcome::Failed: break;
  }
  return ERR_RD_TH_WAIT_FAILED;
}

class Reader {
 public:
  explicit Reader(TThreadParam& tp) : tp_(tp), os_(*tp.os) {
    report_.resize(std::max<std::size_t>(kReportLength, tp.InputReportLength));
  }

  std::uint32_t run() {
    OwnedEvent readEvent(os_, os_.createEvent(eventName(EventKind::Read, tp_.Slot), true, true));
    if (!readEvent) {
      tp_.ThreadStatus = ERR_CREATE_RDTHREAD_REX_EVENT;
      return static_cast<std::uint32_t>(ERR_CREATE_RDTHREAD_REX_EVENT);
    }
    // The input queue was sized and flushed by the open, before any exchange could start: a
    // flush here could drop the reply to an exchange begun while this thread was starting.
    const std::unique_ptr<platform::ReportReader> reader = os_.reportReader(tp_.ReadHandle, readEvent.get());

    while (!tp_.Stop.load()) {
      const bool started = reader->start(report_.data(), tp_.InputReportLength);
      platform::SleepResult slept;
      do {
        slept = reader->sleep(tp_.WaitPeriod);
      } while (slept != platform::SleepResult::Completed && !tp_.Stop.load());
      if (!started) {
        tp_.ThreadStatus = ERR_RD_TH_READFILE;
      } else if (slept == platform::SleepResult::Completed && !tp_.Stop.load()) {
        std::uint32_t bytesRead = 0;
        if (!reader->result(bytesRead))
          tp_.ThreadStatus = ERR_RD_TH_READ_RESULT;
        else
          takeReport(bytesRead);
      }
    }

    const std::uint32_t exitCode = reader->cancel() ? 0 : 1;
    // The cancelled read may still write into the report buffer until its completion is seen.
    while (reader->pending()) reader->sleep(tp_.WaitPeriod);
    return exitCode;
  }

 private:
  void takeReport(std::uint32_t bytesRead) {
    // Reports arriving while no exchange awaits a reply belong to none; a new exchange starts
    // with no partial reply.
    const std::uint64_t wanted = tp_.WantedExchange.load();
    if (wanted != exchange_) {
      assembler_.reset();
      exchange_ = wanted;
    }
    if (wanted == 0) return;
    if (assembler_.take(report_.data(), bytesRead, tp_.InputReportLength) != ChunkOutcome::Complete) return;
    std::fill(report_.begin(), report_.end(), std::uint8_t{0});
    if (publish()) {
      if (!os_.setEvent(tp_.SyncThreadToIOEvent)) tp_.ThreadStatus = ERR_TH_TO_IO_SETEVENT;
      tp_.ThreadStatus = replyTakenStatus(os_.waitEvent(tp_.SyncIOToThreadEvent, tp_.WaitPeriod));
    }
  }

  // Hands the finished reply over if its exchange still waits for it; otherwise it is late.
  bool publish() {
    const std::lock_guard<std::mutex> guard(tp_.ReplyLock);
    const bool wanted = tp_.WantedExchange.load() == exchange_;
    if (wanted) {
      tp_.ReplyLength = assembler_.length();
      assembler_.handOver(tp_.ReplyData);
      tp_.ReplyExchange = exchange_;
      tp_.ReplyReady = true;
    } else {
      assembler_.reset();
    }
    return wanted;
  }

  TThreadParam& tp_;
  platform::Platform& os_;
  std::vector<std::uint8_t> report_;
  ReplyAssembler assembler_;
  std::uint64_t exchange_ = 0;
};

}  // namespace

std::uint32_t ReadThreadProc(void* argument) {
  auto& tp = *static_cast<TThreadParam*>(argument);
  platform::Platform& os = *tp.os;
  const platform::EventHandle done = tp.ReaderDoneEvent;
  std::uint32_t exitCode;
  try {
    exitCode = Reader(tp).run();
  } catch (...) {  // storage for the reports could not be had
    tp.ThreadStatus = ERR_CREATE_RDTHREAD_REX_EVENT;
    exitCode = static_cast<std::uint32_t>(ERR_CREATE_RDTHREAD_REX_EVENT);
  }
  tp.ExitCode = exitCode;
  // The last touch of the block: once this is set the connection may release it.
  os.setEvent(done);
  return exitCode;
}

}  // namespace kav::transport
