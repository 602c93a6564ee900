// The Linux platform: boards come from two device sources (hidraw nodes, simulated boards of the
// run-time directory), each handle's facts read when it is made; events and threads are
// process-local; the registry lives in POSIX shared memory.
#include <array>
#include <cerrno>
#include <cstdlib>

#include "base/process_state.h"
#include "platform/board_facts.h"
#include "platform/platform.h"
#include "platform/posix/board_lock.h"
#include "platform/posix/board_watch.h"
#include "platform/posix/device_source.h"
#include "platform/posix/obstacles.h"
#include "platform/posix/events.h"
#include "platform/posix/posix_objects.h"
#include "platform/posix/report_io.h"
#include "platform/posix/shared_block.h"
#include "platform/posix/threads.h"

namespace kav::platform {
namespace posix {
namespace {

// Gives up the unique_ptr's ownership to the handle, so from here nothing frees the device but
// closeFile, which has to be called once for each handle.
FileHandle adopt(std::unique_ptr<Device> device) { return handleOf<FileHandle>(device.release()); }

// The sources in listing order: hidraw nodes first, then simulated boards.
std::array<const DeviceSource*, 2> sources() noexcept {
  // The order also decides who gets a path: sourceOf stops at the first source that claims it.
  return {&hidrawSource(), &simulatedSource()};
}

// Asked afresh on each open. The simulated source claims a path only while a socket ending in
// ".board" stands there, so a path listed a moment ago may have no source by now and yield null.
const DeviceSource* sourceOf(const std::string& path) {
  for (const DeviceSource* source : sources())
    if (source->claims(path)) return source;
  return nullptr;
}

// Keeps no fields: the state lives in the objects behind the handles and in the posix functions'
// own tables, and those do whatever locking there is. A handle is cast back to its object without
// a check, so it must come from this class and still be open.
class PosixPlatform final : public Platform {
 public:
  std::vector<std::string> hidDevicePaths() override {
    std::vector<std::string> paths;
    for (const DeviceSource* source : sources())
      for (std::string& path : source->paths()) paths.push_back(std::move(path));
    return paths;
  }

  // Yields a handle for facts only. For a simulated board the device is built without a
  // descriptor, so reports need a handle from openOverlapped.
  FileHandle openForQuery(const std::string& path) override {
    const DeviceSource* source = sourceOf(path);
    return source ? adopt(source->describe(path)) : FileHandle::None;
  }

  FileHandle openOverlapped(const std::string& path, Access access) override {
    const DeviceSource* source = sourceOf(path);
    if (!source) {
      // A source's open can leave its reason in errno, such as EBUSY for a board that another
      // process holds. With no source to ask, the reason is set here, or the caller could read one
      // left by an earlier call.
      errno = ENODEV;
      return FileHandle::None;
    }
    return adopt(source->open(path, access));
  }

  void closeFile(FileHandle file) override { delete asDevice(file); }

  bool hidAttributes(FileHandle file, HidAttributes& attributes) override {
    // Answered from the facts stored when the handle was made, without asking the board again.
    return infoAttributes(asDevice(file)->info, attributes);
  }

  bool hidString(FileHandle file, HidStringKind kind, HidString& text) override {
    const std::string* value = asDevice(file)->info.find(infoStringKey(kind));
    if (!value) return false;
    widenUtf8(*value, text.data(), text.size());
    return true;
  }

  bool hidIndexedString(FileHandle file, std::uint32_t index, HidString& text) override {
    // Index 0 is where USB keeps the list of language identifiers. For index 1 and up the && stops
    // first, and text stays as it was.
    return index == 0 && infoLanguageIds(asDevice(file)->info, text);
  }

  // On failure caps is left untouched. For a simulated board the output length is 65 and the input
  // length comes from its announcement, read with base 0: "65" and "0x41" both give 65, and a
  // missing entry gives 0.
  bool hidCaps(FileHandle file, HidCaps& caps) override {
    const Device& d = *asDevice(file);
    if (!d.haveCaps) return false;
    caps = d.caps;
    return true;
  }

  std::string narrowText(const char16_t* text, std::size_t length) override {
    return narrowUtf16(text, length);
  }

  MappingHandle createSharedBlock(const std::string& name, std::uint32_t size,
                                  bool& alreadyExisted) override {
    // The posix:: is needed here and in the calls below: the bare name would find this member
    // first and call itself without end. alreadyExisted is set only once the object could be
    // opened, so look at the handle before it.
    return posix::createSharedBlock(name, size, alreadyExisted);
  }
  std::uint8_t* mapSharedBlock(MappingHandle mapping) override {
    return posix::mapSharedBlock(mapping);
  }
  // The length is looked up by address and forgotten on the first call, so an unknown or already
  // unmapped view is ignored.
  void unmapSharedBlock(std::uint8_t* view) override { posix::unmapSharedBlock(view); }
  void closeSharedBlock(MappingHandle mapping) override { posix::closeSharedBlock(mapping); }
  MutexHandle createMutex(const std::string& name) override { return posix::createMutex(name); }
  // The lock belongs to the handle's open file, not to a thread: a second wait on the same handle
  // succeeds at once, and a single release frees it. With 0 milliseconds it is tried once.
  WaitOutcome waitMutex(MutexHandle mutex, std::uint32_t milliseconds) override {
    return posix::waitMutex(mutex, milliseconds);
  }
  bool releaseMutex(MutexHandle mutex) override { return posix::releaseMutex(mutex); }
  void closeMutex(MutexHandle mutex) override { posix::closeMutex(mutex); }
  // The name is the registry lock's, whose object holds the slot bytes. Slots run from 0 to 255;
  // 256 is refused.
  bool markSlotOwner(const std::string& name, std::uint32_t slot) override {
    return posix::markSlotOwner(name, slot);
  }
  void clearSlotOwner(const std::string& name, std::uint32_t slot) override {
    posix::clearSlotOwner(name, slot);
  }
  // True only when the byte reads 1 and nobody locks it. An object that cannot be opened gives
  // false, so in doubt a slot counts as owned.
  bool slotOwnerGone(const std::string& name, std::uint32_t slot) override {
    return posix::slotOwnerGone(name, slot);
  }

  EventHandle createEvent(const std::string& name, bool manualReset,
                          bool initiallySignalled) override {
    return posix::createEvent(name, manualReset, initiallySignalled);
  }
  bool setEvent(EventHandle event) override { return posix::setEvent(event); }
  bool resetEvent(EventHandle event) override { return posix::resetEvent(event); }
  WaitOutcome waitEvent(EventHandle event, std::uint32_t milliseconds) override {
    return posix::waitEvent(event, milliseconds);
  }
  void closeEvent(EventHandle event) override { posix::closeEvent(event); }
  bool eventExists(const std::string& name) override { return posix::eventExists(name); }

  // Returns once the new thread has published its identifier; start does not run before
  // resumeThread.
  ThreadHandle createThreadSuspended(ThreadStart start, void* argument, ThreadId& id) override {
    return posix::createThreadSuspended(start, argument, id);
  }
  bool resumeThread(ThreadHandle thread) override { return posix::resumeThread(thread); }
  bool threadExitCode(ThreadHandle thread, std::uint32_t& exitCode) override {
    return posix::threadExitCode(thread, exitCode);
  }
  WaitOutcome waitThread(ThreadHandle thread, std::uint32_t milliseconds) override {
    return posix::waitThread(thread, milliseconds);
  }
  // Can block for up to a second while the thread finishes; after that a running thread is
  // detached.
  void closeThread(ThreadHandle thread) override { posix::closeThread(thread); }
  ThreadId currentThreadId() override { return posix::currentThreadId(); }
  bool wakeThread(ThreadHandle thread) override { return posix::wakeThread(thread); }

  WriteOutcome writeReport(FileHandle file, EventHandle, const std::uint8_t* report,
                           std::uint32_t length, std::uint32_t timeoutMs) override {
    return posix::writeReport(*asDevice(file), report, length, timeoutMs);
  }
  bool setInputBufferCount(FileHandle, std::uint32_t) override { return true; }
  bool flushInput(FileHandle file) override { return posix::flushInput(*asDevice(file)); }
  std::uint64_t flushedReports(FileHandle file) override {
    return asDevice(file)->flushedReports.load();
  }
  std::unique_ptr<ReportReader> reportReader(FileHandle file, EventHandle) override {
    return makeReportReader(*asDevice(file));
  }

  // No window messages here: boards are watched through a board watch's descriptor instead.
  bool has(Capability capability) const noexcept override {
    // A capability not named here is reported as absent, so a new one has to be added to this
    // test.
    return capability == Capability::BoardWatch || capability == Capability::BoardHolder;
  }

  TBoardWatch* openBoardWatch() noexcept override { return boardwatch::open(); }
  int boardWatchFd(const TBoardWatch* watch) noexcept override { return boardwatch::fd(watch); }
  int readBoardWatch(TBoardWatch* watch, TBoardEvent* event) noexcept override {
    return boardwatch::next(watch, event);
  }
  void closeBoardWatch(TBoardWatch* watch) noexcept override { boardwatch::close(watch); }
  std::uint32_t boardSource(const std::string& path) noexcept override {
    return boardwatch::sourceOfPath(path.c_str());
  }

  std::int32_t boardHolder(const std::string& devicePath) override {
    return posix::boardHolder(devicePath);
  }
  std::string openObstacles(const std::string& blockName, const std::string& mutexName,
                            const std::string& devicePath) override {
    return posix::openObstacles(blockName, mutexName, devicePath);
  }
};

}  // namespace
}  // namespace posix

// The one instance is made on the first call, and the language makes that safe when several
// threads arrive together.
Platform& systemPlatform() noexcept {
  static ProcessState<posix::PosixPlatform> system;  // used until the very end of the process
  return system.get();
}

}  // namespace kav::platform
