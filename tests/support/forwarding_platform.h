// A platform that forwards every call to the system's own, for tests that replace a few calls
// to make them fail, and benchmarks that count them. Header only: the Windows test programs that
// link the core include it too.
#pragma once
#include <memory>

#include "platform/platform.h"

namespace kav::test {

// Both classes here hold another object of their own interface and pass each call on with its
// arguments and result unchanged, so a subclass overrides just the calls it wants to fail, delay
// or count. An override reaches the real behaviour through os. Calls that os makes on itself do
// not come back here, so replacing one method does not change what another does inside the system
// platform. Readers are separate objects too: to watch one, override reportReader and wrap its
// result in a ForwardingReader.
class ForwardingPlatform : public platform::Platform {
 public:
  // Bound when the object is built. Subclasses call it directly, as a write hook does when it
  // sends through os.writeReport and then counts.
  platform::Platform& os = platform::systemPlatform();
  using FileHandle = platform::FileHandle;
  using EventHandle = platform::EventHandle;
  using MutexHandle = platform::MutexHandle;
  using MappingHandle = platform::MappingHandle;
  using ThreadHandle = platform::ThreadHandle;

  std::vector<std::string> hidDevicePaths() override { return os.hidDevicePaths(); }
  FileHandle openForQuery(const std::string& path) override { return os.openForQuery(path); }
  FileHandle openOverlapped(const std::string& path, platform::Access access) override {
    return os.openOverlapped(path, access);
  }
  void closeFile(FileHandle file) override { os.closeFile(file); }
  bool hidAttributes(FileHandle file, platform::HidAttributes& a) override {
    return os.hidAttributes(file, a);
  }
  bool hidString(FileHandle file, platform::HidStringKind kind,
                 platform::HidString& text) override {
    return os.hidString(file, kind, text);
  }
  bool hidIndexedString(FileHandle file, std::uint32_t index, platform::HidString& text) override {
    return os.hidIndexedString(file, index, text);
  }
  bool hidCaps(FileHandle file, platform::HidCaps& caps) override { return os.hidCaps(file, caps); }
  std::string narrowText(const char16_t* text, std::size_t length) override {
    return os.narrowText(text, length);
  }
  // existed is passed by reference, so os fills in the caller's variable. An override that fails
  // without calling os leaves it as the caller had it.
  MappingHandle createSharedBlock(const std::string& name, std::uint32_t size,
                                  bool& existed) override {
    return os.createSharedBlock(name, size, existed);
  }
  std::uint8_t* mapSharedBlock(MappingHandle mapping) override {
    return os.mapSharedBlock(mapping);
  }
  void unmapSharedBlock(std::uint8_t* view) override { os.unmapSharedBlock(view); }
  void closeSharedBlock(MappingHandle mapping) override { os.closeSharedBlock(mapping); }
  MutexHandle createMutex(const std::string& name) override { return os.createMutex(name); }
  // An override that reports the mutex as taken without calling os has not locked it, yet
  // releaseMutex would still be forwarded for it.
  platform::WaitOutcome waitMutex(MutexHandle mutex, std::uint32_t ms) override {
    return os.waitMutex(mutex, ms);
  }
  bool releaseMutex(MutexHandle mutex) override { return os.releaseMutex(mutex); }
  void closeMutex(MutexHandle mutex) override { os.closeMutex(mutex); }
  // Marking, clearing and asking must agree on name and slot. An override that alters either in
  // one of the three has to alter it in the others.
  bool markSlotOwner(const std::string& name, std::uint32_t slot) override {
    return os.markSlotOwner(name, slot);
  }
  void clearSlotOwner(const std::string& name, std::uint32_t slot) override {
    os.clearSlotOwner(name, slot);
  }
  bool slotOwnerGone(const std::string& name, std::uint32_t slot) override {
    return os.slotOwnerGone(name, slot);
  }
  // manual and initially are both bool, so swapping them here would compile and create a different
  // kind of event.
  EventHandle createEvent(const std::string& name, bool manual, bool initially) override {
    return os.createEvent(name, manual, initially);
  }
  bool setEvent(EventHandle event) override { return os.setEvent(event); }
  bool resetEvent(EventHandle event) override { return os.resetEvent(event); }
  platform::WaitOutcome waitEvent(EventHandle event, std::uint32_t ms) override {
    return os.waitEvent(event, ms);
  }
  void closeEvent(EventHandle event) override { os.closeEvent(event); }
  bool eventExists(const std::string& name) override { return os.eventExists(name); }
  // The new thread runs start with argument directly, not through this object. It stays suspended
  // until resumeThread reaches os, so an override that fails the resume leaves a thread that has
  // not run.
  ThreadHandle createThreadSuspended(platform::ThreadStart start, void* argument,
                                     platform::ThreadId& id) override {
    return os.createThreadSuspended(start, argument, id);
  }
  bool resumeThread(ThreadHandle thread) override { return os.resumeThread(thread); }
  bool threadExitCode(ThreadHandle thread, std::uint32_t& code) override {
    return os.threadExitCode(thread, code);
  }
  platform::WaitOutcome waitThread(ThreadHandle thread, std::uint32_t ms) override {
    return os.waitThread(thread, ms);
  }
  void closeThread(ThreadHandle thread) override { os.closeThread(thread); }
  platform::ThreadId currentThreadId() override { return os.currentThreadId(); }
  bool wakeThread(ThreadHandle thread) override { return os.wakeThread(thread); }
  platform::WriteOutcome writeReport(FileHandle file, EventHandle event, const std::uint8_t* report,
                                     std::uint32_t length, std::uint32_t timeout) override {
    return os.writeReport(file, event, report, length, timeout);
  }
  bool setInputBufferCount(FileHandle file, std::uint32_t count) override {
    return os.setInputBufferCount(file, count);
  }
  bool flushInput(FileHandle file) override { return os.flushInput(file); }
  std::uint64_t flushedReports(FileHandle file) override { return os.flushedReports(file); }
  // The caller owns the reader. It is given the file and event but not this object, so its waits
  // bypass an overridden waitEvent.
  std::unique_ptr<platform::ReportReader> reportReader(FileHandle file,
                                                       EventHandle event) override {
    return os.reportReader(file, event);
  }

  // Hiding a capability here changes the answer alone; the calls that belong to it are still
  // forwarded.
  bool has(platform::Capability capability) const noexcept override { return os.has(capability); }
  std::uint32_t registerMessage(const char* name) noexcept override {
    return os.registerMessage(name);
  }
  // The listener goes straight to os, so an override that wants to see device changes must pass on
  // a listener of its own.
  void startDetector(platform::DeviceChangeListener listener) noexcept override {
    os.startDetector(listener);
  }
  void stopDetector() noexcept override { os.stopDetector(); }
  void broadcast(std::uint32_t message, std::uint32_t wParam) noexcept override {
    os.broadcast(message, wParam);
  }
  // The watch comes from os and goes back to os in the next three calls. An override that hands
  // out its own pointer must replace those as well.
  TBoardWatch* openBoardWatch() noexcept override { return os.openBoardWatch(); }
  int boardWatchFd(const TBoardWatch* watch) noexcept override { return os.boardWatchFd(watch); }
  int readBoardWatch(TBoardWatch* watch, TBoardEvent* event) noexcept override {
    return os.readBoardWatch(watch, event);
  }
  void closeBoardWatch(TBoardWatch* watch) noexcept override { os.closeBoardWatch(watch); }
  std::uint32_t boardSource(const std::string& path) noexcept override {
    return os.boardSource(path);
  }
  std::int32_t boardHolder(const std::string& path) override { return os.boardHolder(path); }
  std::string openObstacles(const std::string& block, const std::string& mutex,
                            const std::string& path) override {
    return os.openObstacles(block, mutex, path);
  }
};

// A report reader that forwards every call to another, for tests that watch or replace a few.
class ForwardingReader : public platform::ReportReader {
 public:
  // Takes ownership of inner, which must not be null: the calls below use it unchecked.
  explicit ForwardingReader(std::unique_ptr<platform::ReportReader> inner)
      : inner_(std::move(inner)) {}
  // The inner reader gets the caller's buffer itself, not a copy, so the buffer must outlive the
  // read.
  bool start(std::uint8_t* buffer, std::uint32_t length) override {
    return inner_->start(buffer, length);
  }
  platform::SleepResult sleep(std::uint32_t ms) override { return inner_->sleep(ms); }
  // True with n at 0 is a valid outcome: a report taken before a flush of the input queue reads
  // that way.
  bool result(std::uint32_t& n) override { return inner_->result(n); }
  bool cancel() override { return inner_->cancel(); }
  bool pending() const override { return inner_->pending(); }
  bool parksBetweenExchanges() const override { return inner_->parksBetweenExchanges(); }
  bool deviceGone() const override { return inner_->deviceGone(); }
  // This is the inner reader's time; a delay that a subclass adds around sleep or result is
  // unknown to it.
  std::chrono::steady_clock::time_point completedAt() const override {
    return inner_->completedAt();
  }

 private:
  // Private, so subclasses reach the inner reader through the base methods, such as
  // ForwardingReader::sleep.
  std::unique_ptr<platform::ReportReader> inner_;
};

}  // namespace kav::test
