// The system's own platform on Windows. Each group of methods lives in its own file:
// device_query.cpp (SetupAPI and hid.dll), shared_block.cpp (the named block and its mutex),
// events.cpp, threads.cpp, report_io.cpp (overlapped report writes and the report reader).
#pragma once
#include "platform/platform.h"

namespace kav::platform::win32 {

class Win32Platform final : public Platform {
 public:
  std::vector<std::string> hidDevicePaths() override;
  FileHandle openForQuery(const std::string& path) override;
  FileHandle openOverlapped(const std::string& path, Access access) override;
  void closeFile(FileHandle file) override;
  bool hidAttributes(FileHandle file, HidAttributes& attributes) override;
  bool hidString(FileHandle file, HidStringKind kind, HidString& text) override;
  bool hidIndexedString(FileHandle file, std::uint32_t index, HidString& text) override;
  bool hidCaps(FileHandle file, HidCaps& caps) override;
  std::string narrowText(const char16_t* text, std::size_t length) override;

  MappingHandle createSharedBlock(const std::string& name, std::uint32_t size,
                                  bool& alreadyExisted) override;
  std::uint8_t* mapSharedBlock(MappingHandle mapping) override;
  void unmapSharedBlock(std::uint8_t* view) override;
  void closeSharedBlock(MappingHandle mapping) override;
  MutexHandle createMutex(const std::string& name) override;
  WaitOutcome waitMutex(MutexHandle mutex, std::uint32_t milliseconds) override;
  bool releaseMutex(MutexHandle mutex) override;
  void closeMutex(MutexHandle mutex) override;

  EventHandle createEvent(const std::string& name, bool manualReset,
                          bool initiallySignalled) override;
  bool setEvent(EventHandle event) override;
  bool resetEvent(EventHandle event) override;
  WaitOutcome waitEvent(EventHandle event, std::uint32_t milliseconds) override;
  void closeEvent(EventHandle event) override;
  bool eventExists(const std::string& name) override;

  // The handle is the address of a heap record, not a Windows handle, so it may go only to the
  // thread methods here, which use it without a check for None. The id is set only on success.
  ThreadHandle createThreadSuspended(ThreadStart start, void* argument, ThreadId& id) override;
  bool resumeThread(ThreadHandle thread) override;
  bool threadExitCode(ThreadHandle thread, std::uint32_t& exitCode) override;
  WaitOutcome waitThread(ThreadHandle thread, std::uint32_t milliseconds) override;
  // The last use of the handle. A thread still in its start routine after a wait of 1000 ms runs
  // on and frees the record itself; one never resumed stays suspended.
  void closeThread(ThreadHandle thread) override;
  ThreadId currentThreadId() override;
  // The wake is queued: a thread that is not in an alertable wait now has its next one ended
  // early.
  bool wakeThread(ThreadHandle thread) override;

  // On a timeout the write is cancelled and its completion awaited before the return, because
  // until then the system may still use the caller's report and the completion record on the
  // stack.
  WriteOutcome writeReport(FileHandle file, EventHandle writeEvent, const std::uint8_t* report,
                           std::uint32_t length, std::uint32_t timeoutMs) override;
  bool setInputBufferCount(FileHandle file, std::uint32_t count) override;
  // The result tells of the queue alone: outstanding reads are marked stale and cancelled even
  // when the flush fails.
  bool flushInput(FileHandle file) override;
  // Start, sleep on and destroy the reader on one thread: its completion routine runs only there,
  // and the destructor waits for that routine while a read is pending.
  std::unique_ptr<ReportReader> reportReader(FileHandle file, EventHandle readEvent) override;

  // notification_window.cpp: window messages and the detector window; no board watch and no
  // holder query here.
  bool has(Capability capability) const noexcept override {
    return capability == Capability::DeviceNotification;
  }
  std::uint32_t registerMessage(const char* name) noexcept override;
  void startDetector(DeviceChangeListener listener) noexcept override;
  void stopDetector() noexcept override;
  void broadcast(std::uint32_t message, std::uint32_t wParam) noexcept override;
};

}  // namespace kav::platform::win32
