// Report I/O on the board's overlapped handles: writes and reads with completion routines,
// waited for in alertable sleeps, as the HID class driver expects of a client.
#include "platform/win32/handle_cast.h"
#include "platform/win32/win32_platform.h"

namespace kav::platform::win32 {
namespace {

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

class Win32ReportReader final : public ReportReader {
 public:
  Win32ReportReader(HANDLE file, HANDLE event) : file_(file), event_(event) {}

  ~Win32ReportReader() override {
    // Never let the system write into a buffer whose owner is gone.
    if (pending_) {
      CancelIo(file_);
      awaitCompletion(record_);
    }
  }

  bool start(std::uint8_t* buffer, std::uint32_t length) override {
    prepare(record_, event_);
    pending_ = ReadFileEx(file_, buffer, length, &record_.overlapped, noteCompletion) != FALSE;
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
    DWORD bytes = 0;
    if (!GetOverlappedResult(file_, &record_.overlapped, &bytes, FALSE)) return false;
    bytesRead = bytes;
    return true;
  }

  bool cancel() override { return CancelIo(file_) != FALSE; }

  bool pending() const override { return pending_; }

 private:
  HANDLE file_;
  HANDLE event_;
  CompletionRecord record_{};
  bool pending_ = false;
};

}  // namespace

WriteOutcome Win32Platform::writeReport(FileHandle file, EventHandle writeEvent,
                                        const std::uint8_t* report, std::uint32_t length,
                                        std::uint32_t timeoutMs) {
  HANDLE h = toHandle(file);
  CompletionRecord record;
  prepare(record, toHandle(writeEvent));
  if (!WriteFileEx(h, report, length, &record.overlapped, noteCompletion)) {
    return {GetLastError() == ERROR_DEVICE_NOT_CONNECTED ? WriteResult::DeviceNotConnected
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
  return HidD_SetNumInputBuffers(toHandle(file), count) != FALSE;
}

bool Win32Platform::flushInput(FileHandle file) {
  return HidD_FlushQueue(toHandle(file)) != FALSE;
}

std::unique_ptr<ReportReader> Win32Platform::reportReader(FileHandle file, EventHandle readEvent) {
  return std::make_unique<Win32ReportReader>(toHandle(file), toHandle(readEvent));
}

}  // namespace kav::platform::win32
