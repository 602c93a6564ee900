// The reader thread of an open connection: reads input reports one at a time (on Windows only
// while an exchange wants a reply), reassembles the reply and hands it to the waiting transfer.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "kavrilo.h"
#include "transport/event_names.h"
#include "transport/framing.h"
#include "transport/owned_handle.h"
#include "transport/reassembly.h"
#include "transport/thread_param.h"

namespace kav::transport {
namespace {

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
    const std::unique_ptr<platform::ReportReader> reader =
        os_.reportReader(tp_.ReadHandle, readEvent.get());

    const bool parks = reader->parksBetweenExchanges();
    while (!tp_.Stop.load()) {
      // Where the platform asks for it, no read is kept waiting while no exchange wants a reply:
      // reports that come meanwhile stay in the input queue, where the next exchange's flush
      // drops them.
      if (parks && !tp_.HandOver.wantsReports(published_)) {
        tp_.HandOver.parkReader(published_, tp_.WaitPeriod);
        continue;
      }
      const bool started = reader->start(report_.data(), tp_.InputReportLength);
      platform::SleepResult slept;
      do {
        slept = reader->sleep(tp_.WaitPeriod);
      } while (slept != platform::SleepResult::Completed && !tp_.Stop.load());
      // A device that has gone sends no reply: the transfer waiting for one learns it at once.
      if (reader->deviceGone()) tp_.HandOver.inputGone();
      if (!started) {
        tp_.ThreadStatus = ERR_RD_TH_READFILE;
      } else if (slept == platform::SleepResult::Completed && !tp_.Stop.load() &&
                 takeReport(*reader, reader->completedAt())) {
        tp_.HandOver.announce(exchange_);
      }
    }

    const std::uint32_t exitCode = reader->cancel() ? 0 : 1;
    // The cancelled read may still write into the report buffer until its completion is seen.
    while (reader->pending()) reader->sleep(tp_.WaitPeriod);
    return exitCode;
  }

 private:
  // Takes the completed read's report; true if it completed this exchange's reply, which is then
  // published. The result is fetched within a report turn of the hand-over, so the report is
  // judged by the exchange it came in for.
  bool takeReport(platform::ReportReader& reader, ReplyHandOver::Clock::time_point receivedAt) {
    ReplyHandOver::ReportTurn turn = tp_.HandOver.reportTurn();
    std::uint32_t bytesRead = 0;
    if (!reader.result(bytesRead)) {
      tp_.ThreadStatus = ERR_RD_TH_READ_RESULT;
      return false;
    }
    // Reports arriving while no exchange awaits a reply belong to none; a new exchange starts
    // with no partial reply.
    const std::uint64_t wanted = turn.wantedExchange();
    if (wanted != exchange_) {
      assembler_.reset();
      exchange_ = wanted;
    }
    // Nobody waits, the exchange has its answer already, or the report came before the request
    // went out (a late answer to an earlier one, queued after the flush).
    if (wanted == 0 || wanted == published_ || turn.cameBeforeRequest(receivedAt)) {
      turn.reportDropped();
      return false;
    }
    const ChunkOutcome outcome = assembler_.take(report_.data(), bytesRead, tp_.InputReportLength);
    if (outcome == ChunkOutcome::Dropped) {
      turn.reportDropped();
      return false;
    }
    turn.reportTaken();
    if (outcome != ChunkOutcome::Complete) return false;
    std::fill(report_.begin(), report_.end(), std::uint8_t{0});
    turn.publish(exchange_, assembler_);
    published_ = exchange_;
    return true;
  }

  TThreadParam& tp_;
  platform::Platform& os_;
  std::vector<std::uint8_t> report_;
  ReplyAssembler assembler_;
  std::uint64_t exchange_ = 0;   // the exchange whose reply is being assembled
  std::uint64_t published_ = 0;  // the last exchange whose reply was published
};

// The thread identifiers of the running readers. Identifiers, not a thread-local flag: on
// Windows the thread-local storage of a statically linked runtime keeps system handles for every
// thread that uses it, and a reader may end after the library is gone.
// One entry per reader that runs now (each open board has one, and a closed one may still be
// finishing); entries up to `readerEntriesUsed` are looked at.
constexpr std::size_t kReaderEntries = 1024;
std::array<std::atomic<platform::ThreadId>, kReaderEntries> runningReaders{};
std::atomic<std::size_t> readerEntriesUsed{0};

// Marks the calling thread as a running reader for its lifetime.
class RunningReader {
 public:
  RunningReader() noexcept {
    const platform::ThreadId id = platform::systemPlatform().currentThreadId();
    for (std::size_t i = 0; i < kReaderEntries; ++i) {
      platform::ThreadId free = platform::kNoThreadId;
      if (runningReaders[i].compare_exchange_strong(free, id)) {
        entry_ = &runningReaders[i];
        std::size_t used = readerEntriesUsed.load();
        while (used < i + 1 && !readerEntriesUsed.compare_exchange_weak(used, i + 1)) {
        }
        return;
      }
    }
  }
  ~RunningReader() {
    if (entry_) entry_->store(platform::kNoThreadId);
  }
  RunningReader(const RunningReader&) = delete;
  RunningReader& operator=(const RunningReader&) = delete;

 private:
  std::atomic<platform::ThreadId>* entry_ = nullptr;
};

}  // namespace

bool onReaderThread() noexcept {
  const std::size_t used = readerEntriesUsed.load();
  if (used == 0) return false;
  const platform::ThreadId me = platform::systemPlatform().currentThreadId();
  for (std::size_t i = 0; i < used; ++i)
    if (runningReaders[i].load() == me) return true;
  return false;
}

std::uint32_t ReadThreadProc(void* argument) {
  const RunningReader running;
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
