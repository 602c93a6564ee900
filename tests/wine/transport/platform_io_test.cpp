// The Windows platform layer itself, on pipes of the test's own: a report write that cannot
// complete is cancelled before it returns, a cancelled read stays pending until its completion is
// seen, a read outstanding at a flush of the input queue reads as no report, a reader thread's
// alertable sleep is woken at once, and Wine's own SetupAPI and hid.dll accept the records the
// platform hands them.
#include "common/crt_old_names.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

namespace platform = kav::platform;

constexpr DWORD kReportSize = 65;

// The server end of a message pipe without buffer room: a client's write completes only once
// the server reads it.
class Pipe {
 public:
  explicit Pipe(const std::string& name)
      : path_("\\\\.\\pipe\\kavrilo-platform-" + std::to_string(GetCurrentProcessId()) + "-" + name),
        server_(CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0, 0, nullptr)) {}
  ~Pipe() { CloseHandle(server_); }
  const std::string& path() const { return path_; }

  // Reads one message, waiting up to `ms`; the byte count, or 0 if none came.
  DWORD read(DWORD ms) {
    std::uint8_t buffer[kReportSize];
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    if (!ReadFile(server_, buffer, sizeof buffer, &bytes, &overlapped) && GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(overlapped.hEvent, ms) != WAIT_OBJECT_0) {
        CancelIo(server_);
        GetOverlappedResult(server_, &overlapped, &bytes, TRUE);
        bytes = 0;
      } else {
        GetOverlappedResult(server_, &overlapped, &bytes, FALSE);
      }
    }
    CloseHandle(overlapped.hEvent);
    return bytes;
  }
  bool write(DWORD size) {
    std::uint8_t buffer[kReportSize] = {};
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    const bool done = WriteFile(server_, buffer, size, &bytes, &overlapped) || GetOverlappedResult(server_, &overlapped, &bytes, TRUE);
    CloseHandle(overlapped.hEvent);
    return done;
  }

 private:
  std::string path_;
  HANDLE server_;
};

class PlatformIo : public testing::Test {
 protected:
  platform::Platform& os_ = platform::systemPlatform();
  platform::EventHandle event_ = os_.createEvent("", true, true);
  ~PlatformIo() override { os_.closeEvent(event_); }
};

TEST_F(PlatformIo, AWriteThatCannotCompleteIsCancelledBeforeItTimesOut) {
  Pipe pipe("write");
  const platform::FileHandle file = os_.openOverlapped(pipe.path(), platform::Access::Write);
  ASSERT_NE(file, platform::FileHandle::None);
  const std::uint8_t report[kReportSize] = {0, 1, 5};
  for (std::uint32_t timeout : {0u, 100u}) {
    EXPECT_EQ(os_.writeReport(file, event_, report, kReportSize, timeout).result, platform::WriteResult::TimedOut)
        << timeout;
  }
  EXPECT_EQ(pipe.read(200), 0u);  // nothing of the cancelled writes arrives
  // While the server reads, a write completes, so the pipe itself carries reports.
  DWORD got = 0;
  std::thread server([&] { got = pipe.read(5000); });
  const platform::WriteOutcome written = os_.writeReport(file, event_, report, kReportSize, 5000);
  server.join();
  EXPECT_EQ(written.result, platform::WriteResult::Written);
  EXPECT_EQ(written.bytesWritten, kReportSize);
  EXPECT_EQ(got, kReportSize);
  os_.closeFile(file);
}

TEST_F(PlatformIo, ACancelledReadStaysPendingUntilItsCompletionIsSeen) {
  Pipe pipe("read");
  const platform::FileHandle file = os_.openOverlapped(pipe.path(), platform::Access::Read);
  ASSERT_NE(file, platform::FileHandle::None);
  {
    const auto reader = os_.reportReader(file, event_);
    std::uint8_t buffer[kReportSize];
    ASSERT_TRUE(reader->start(buffer, kReportSize));
    ASSERT_TRUE(pipe.write(kReportSize));
    ASSERT_EQ(reader->sleep(5000), platform::SleepResult::Completed);
    std::uint32_t bytes = 0;
    EXPECT_TRUE(reader->result(bytes));
    EXPECT_EQ(bytes, kReportSize);

    ASSERT_TRUE(reader->start(buffer, kReportSize));
    EXPECT_TRUE(reader->cancel());
    EXPECT_TRUE(reader->pending());
    EXPECT_EQ(reader->sleep(5000), platform::SleepResult::Completed);
    EXPECT_FALSE(reader->pending());
    EXPECT_FALSE(reader->result(bytes));
  }
  os_.closeFile(file);
}

// A read outstanding at a flush of its handle's input queue reads as 0 bytes: one that took its
// report before the flush, whether or not its completion was seen, and one still waiting, which
// the flush cancels (its outcome may not show yet that it took a report). A read started after
// the flush, or one whose handle was not the one flushed, reads whole. (Wine's own hid.dll cannot
// flush a pipe; what counts is that the flush was asked for.)
TEST_F(PlatformIo, AReadOutstandingAtAFlushOfItsHandleReadsAsNoReport) {
  Pipe pipe("flushed");
  Pipe otherPipe("other");
  const platform::FileHandle file = os_.openOverlapped(pipe.path(), platform::Access::Read);
  const platform::FileHandle other = os_.openOverlapped(otherPipe.path(), platform::Access::Read);
  ASSERT_NE(file, platform::FileHandle::None);
  ASSERT_NE(other, platform::FileHandle::None);
  const struct {
    const char* name;
    bool reportBeforeFlush;
    bool completionSeenBeforeFlush;
    bool flushOwnHandle;
    std::uint32_t bytes;
  } cases[] = {
      {"report taken before the flush", true, false, true, 0},
      {"completion seen before the flush", true, true, true, 0},
      {"still waiting at the flush", false, false, true, 0},
      {"another handle flushed", true, false, false, kReportSize},
  };
  {
    const auto reader = os_.reportReader(file, event_);
    std::uint8_t buffer[kReportSize];
    const auto sendReport = [&] { ASSERT_TRUE(pipe.write(kReportSize)); };  // done once a read has it
    const auto seeCompletion = [&] { ASSERT_EQ(reader->sleep(5000), platform::SleepResult::Completed); };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(reader->start(buffer, kReportSize));
      if (c.reportBeforeFlush) sendReport();
      if (c.completionSeenBeforeFlush) seeCompletion();
      os_.flushInput(c.flushOwnHandle ? file : other);
      if (!c.completionSeenBeforeFlush) seeCompletion();
      ASSERT_FALSE(HasFatalFailure());
      std::uint32_t bytes = 0xFFFF;
      EXPECT_TRUE(reader->result(bytes));
      EXPECT_EQ(bytes, c.bytes);
    }
    SCOPED_TRACE("read started after the flush");
    ASSERT_TRUE(reader->start(buffer, kReportSize));
    sendReport();
    seeCompletion();
    ASSERT_FALSE(HasFatalFailure());
    std::uint32_t bytes = 0;
    EXPECT_TRUE(reader->result(bytes));
    EXPECT_EQ(bytes, kReportSize);
  }
  os_.closeFile(other);
  os_.closeFile(file);
}

// A thread asleep with no read pending, woken from outside; its start routine's result is the
// thread's exit code once it has returned.
std::uint32_t sleepUntilWoken(void* argument) {
  auto& os = platform::systemPlatform();
  const auto reader = os.reportReader(platform::FileHandle::None, *static_cast<platform::EventHandle*>(argument));
  return reader->sleep(INFINITE) == platform::SleepResult::Alerted ? 7 : 8;
}

TEST_F(PlatformIo, AWokenThreadEndsItsSleepAtOnce) {
  platform::ThreadId id = platform::kNoThreadId;
  const platform::ThreadHandle thread = os_.createThreadSuspended(&sleepUntilWoken, &event_, id);
  ASSERT_NE(thread, platform::ThreadHandle::None);
  EXPECT_NE(id, platform::kNoThreadId);
  ASSERT_TRUE(os_.resumeThread(thread));
  std::uint32_t code = 0;
  ASSERT_TRUE(os_.threadExitCode(thread, code));
  EXPECT_EQ(code, platform::kStillActive);
  ASSERT_TRUE(os_.wakeThread(thread));
  EXPECT_EQ(os_.waitThread(thread, 5000), platform::WaitOutcome::Signalled);
  ASSERT_TRUE(os_.threadExitCode(thread, code));
  EXPECT_EQ(code, 7u);
  os_.closeThread(thread);
}

// This program loads Wine's own setupapi.dll and hid.dll, which list virtual HID devices of
// Wine's vendor (0x845E). SetupAPI refuses an interface data or detail record whose size field is
// not the one of the caller's width (28 and 5 bytes on 32-bit Windows, 32 and 8 on 64-bit), so
// the paths show that the platform sets both right for the width it was built for.
TEST_F(PlatformIo, TheSystemsOwnSetupApiListsItsHidInterfacesAndHidDllDescribesThem) {
  const std::vector<std::string> paths = os_.hidDevicePaths();
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const platform::FileHandle file = os_.openForQuery(path);
    ASSERT_NE(file, platform::FileHandle::None);
    platform::HidAttributes attributes;
    EXPECT_TRUE(os_.hidAttributes(file, attributes));
    EXPECT_EQ(attributes.vendorId, 0x845E);
    os_.closeFile(file);
  }
}

}  // namespace
