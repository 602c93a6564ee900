// Report I/O on the board's overlapped handles: writes and reads with completion routines,
// waited for in alertable sleeps, as the HID class driver expects of a client.
#include <cstddef>

#include "platform/win32/handle_cast.h"
#include "platform/win32/simulated_source.h"
#include "platform/win32/win32_platform.h"

namespace kav::platform::win32 {
namespace {

// A simulated board whose simulator ended: its pipe is broken (109), being closed (232) or no
// longer connected (233). A HID device that is pulled out fails with 1167 instead.
bool isPipeGone(DWORD error) noexcept {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// An exclusive hold of a slim reader/writer lock for the scope. The lock needs no set-up and
// no clean-up, so a reader still running while the library unloads finds it intact.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(SRWLOCK& lock) noexcept : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~ExclusiveHold() { ReleaseSRWLockExclusive(&lock_); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  SRWLOCK& lock_;
};

// OVERLAPPED as the Win32 reference lays it out: Internal and InternalHigh (ULONG_PTR), the two
// offset DWORDs, then hEvent; 20 bytes with hEvent at 16 on 32-bit Windows, 32 with hEvent at 24
// on 64-bit Windows.
static_assert(sizeof(OVERLAPPED) == (sizeof(void*) == 8 ? 32 : 20), "OVERLAPPED size");
static_assert(offsetof(OVERLAPPED, hEvent) == (sizeof(void*) == 8 ? 24 : 16),
              "OVERLAPPED event field");

// The completion record of one transfer, with the flag its completion routine sets. The
// OVERLAPPED comes first, so that the routine finds the record from the address it is given.
struct CompletionRecord {
  OVERLAPPED overlapped;
  bool completed;
};

VOID CALLBACK noteCompletion(DWORD, DWORD, LPOVERLAPPED overlapped) {
  reinterpret_cast<CompletionRecord*>(overlapped)->completed = true;
}

void prepare(CompletionRecord& record, HANDLE event) noexcept {
  record = CompletionRecord{};
  record.overlapped.hEvent = event;  // offsets 0
}

// Completion routines run only on the thread that started the transfer, in its alertable
// waits: sleep there until this one has run.
void awaitCompletion(const CompletionRecord& record) noexcept {
  while (!record.completed) SleepEx(INFINITE, TRUE);
}

// The readers of the open read handles, linked through the readers themselves, so that a flush
// of a handle's input queue reaches the read its reader has outstanding. `lock` guards the list
// and, of every reader in it, the outstanding read's record and its stale mark.
class Win32ReportReader;
struct ReaderList {
  SRWLOCK lock = SRWLOCK_INIT;
  Win32ReportReader* first = nullptr;
};
ReaderList openReaders;

// A read counts as outstanding from its start until its result has been asked. One that is
// outstanding when the input queue of its handle is flushed may hold a report from before the
// flush: it is marked stale (and cancelled), and its result then shows 0 bytes, so the caller,
// which asks for results under the lock that flushes are made under, drops it.
class Win32ReportReader final : public ReportReader {
 public:
  Win32ReportReader(HANDLE file, HANDLE event) noexcept : file_(file), event_(event) {
    const ExclusiveHold hold(openReaders.lock);
    next_ = openReaders.first;
    openReaders.first = this;
  }

  ~Win32ReportReader() override {
    {
      const ExclusiveHold hold(openReaders.lock);
      Win32ReportReader** link = &openReaders.first;
      while (*link != this) link = &(*link)->next_;
      *link = next_;
    }
    // Never let the system write into a buffer whose owner is gone.
    if (pending_) {
      CancelIo(file_);
      awaitCompletion(record_);
    }
  }

  Win32ReportReader(const Win32ReportReader&) = delete;
  Win32ReportReader& operator=(const Win32ReportReader&) = delete;

  bool start(std::uint8_t* buffer, std::uint32_t length) override {
    // Held across the start: a flush sees the read either not yet begun, or begun with its
    // record showing whether it has completed already.
    const ExclusiveHold hold(openReaders.lock);
    prepare(record_, event_);
    stale_ = false;
    pending_ = ReadFileEx(file_, buffer, length, &record_.overlapped, noteCompletion) != FALSE;
    outstanding_ = pending_;
    return pending_;
  }

  SleepResult sleep(std::uint32_t milliseconds) override {
    const DWORD slept = SleepEx(milliseconds, TRUE);
    if (pending_ && record_.completed) {
      pending_ = false;
      return SleepResult::Completed;
    }
    return slept == WAIT_IO_COMPLETION ? SleepResult::Alerted : SleepResult::Elapsed;
  }

  bool result(std::uint32_t& bytesRead) override {
    bool stale = false;
    {
      const ExclusiveHold hold(openReaders.lock);
      stale = stale_;
      outstanding_ = false;
    }
    DWORD bytes = 0;
    const bool fetched = GetOverlappedResult(file_, &record_.overlapped, &bytes, FALSE) != FALSE;
    if (stale) {  // taken before a flush, or cancelled by it: no report, whatever the outcome
      bytesRead = 0;
      return true;
    }
    if (!fetched) return false;
    bytesRead = bytes;
    return true;
  }

  bool cancel() override { return CancelIo(file_) != FALSE; }

  bool pending() const override { return pending_; }

  // A read waiting at a flush costs a cancel and a new read (markOutstandingReadsStale).
  bool parksBetweenExchanges() const override { return true; }

  // Marks every outstanding read of `file` as stale, and cancels it. A read that has taken a
  // report does not always show it yet: the system writes the outcome into the record only when
  // the reading thread next runs, so a read that looks pending may hold a report from before the
  // flush. Cancelled, it ends with that report or with none, and reads as no report either way;
  // its reader then starts a new read, which can take only reports that came after the flush.
  // Called with openReaders.lock held, once the file's input queue has been flushed.
  static void markOutstandingReadsStale(HANDLE file) noexcept {
    for (Win32ReportReader* reader = openReaders.first; reader != nullptr; reader = reader->next_) {
      if (reader->file_ != file || !reader->outstanding_) continue;
      reader->stale_ = true;
      CancelIoEx(file, &reader->record_.overlapped);
    }
  }

 private:
  HANDLE file_;
  HANDLE event_;
  CompletionRecord record_{};
  bool pending_ = false;  // reader thread only
  // Under openReaders.lock:
  bool outstanding_ = false;
  bool stale_ = false;
  Win32ReportReader* next_ = nullptr;
};

}  // namespace

WriteOutcome Win32Platform::writeReport(FileHandle file, EventHandle writeEvent,
                                        const std::uint8_t* report, std::uint32_t length,
                                        std::uint32_t timeoutMs) {
  HANDLE h = toHandle(file);
  CompletionRecord record;
  prepare(record, toHandle(writeEvent));
  if (!WriteFileEx(h, report, length, &record.overlapped, noteCompletion)) {
    const DWORD error = GetLastError();
    return {error == ERROR_DEVICE_NOT_CONNECTED || (isSimulatedHandle(h) && isPipeGone(error))
                ? WriteResult::DeviceNotConnected
                : WriteResult::StartFailed,
            0};
  }
  // Other completion routines or APCs of this thread may end a sleep early; sleep again for
  // what is left of the timeout.
  const DWORD startTick = GetTickCount();
  DWORD left = timeoutMs;
  while (!record.completed) {
    const DWORD slept = SleepEx(left, TRUE);
    if (record.completed) break;
    const DWORD elapsed = GetTickCount() - startTick;
    if (slept == 0 || elapsed >= timeoutMs) {
      CancelIo(h);
      awaitCompletion(record);
      return {WriteResult::TimedOut, 0};
    }
    if (timeoutMs != INFINITE) left = timeoutMs - elapsed;
  }
  DWORD written = 0;
  if (!GetOverlappedResult(h, &record.overlapped, &written, FALSE)) {
    return {WriteResult::ResultFailed, 0};
  }
  return {WriteResult::Written, written};
}

bool Win32Platform::setInputBufferCount(FileHandle file, std::uint32_t count) {
  if (isSimulatedHandle(toHandle(file))) return true;  // a pipe's buffer is the server's
  return HidD_SetNumInputBuffers(toHandle(file), count) != FALSE;
}

// A read outstanding while the queue is flushed may hold a report from before the flush: marked
// and cancelled after it (see markOutstandingReadsStale).
bool Win32Platform::flushInput(FileHandle file) {
  HANDLE h = toHandle(file);
  const bool flushed = isSimulatedHandle(h) ? flushSimulatedInput(h) : HidD_FlushQueue(h) != FALSE;
  const ExclusiveHold hold(openReaders.lock);
  Win32ReportReader::markOutstandingReadsStale(h);
  return flushed;
}

std::unique_ptr<ReportReader> Win32Platform::reportReader(FileHandle file, EventHandle readEvent) {
  return std::make_unique<Win32ReportReader>(toHandle(file), toHandle(readEvent));
}

}  // namespace kav::platform::win32
