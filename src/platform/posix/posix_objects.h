// The objects behind the Linux platform's handles, shared by its source files. A handle's value
// is the address of one of these, made with new and deleted by the matching close.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/board_facts.h"
#include "platform/platform.h"
#include "platform/posix/board_lock.h"
#include "base/unique_fd.h"
#include "platform/posix/fork_cut.h"

namespace kav::platform::posix {

using Fd = UniqueFd;

// A board's text facts (platform/board_facts.h): read from a simulated board's announcement
// file, or for a hidraw node from its sysfs attributes.
using kav::platform::SimInfo;

class DeviceSource;

struct Device {
  const DeviceSource* source = nullptr;  // the source that made it, which moves its reports
  std::string path;
  Fd fd;                   // absent for a query handle
  ForkCut notForChildren;  // fd, in a child forked without exec (declared after it: goes first)
  std::shared_ptr<BoardOwnership>
      owner;  // write handles: this process owns the board (board_lock.h)
  bool canRead = false;
  bool canWrite = false;
  bool numbered = true;  // hidraw reports carry their report-ID byte
  bool gone = false;     // the far end has hung up (seen by the reader thread only)
  // A report is received, and the queue flushed, under inputLock; `flushes` counts the flushes,
  // so that a report received before a flush is known as flushed.
  std::mutex inputLock;
  std::atomic<std::uint64_t> flushes{0};
  std::atomic<std::uint64_t> flushedReports{0};  // the reports the flushes dropped unread
  SimInfo info;  // identity and strings, read when the handle is made
  HidCaps caps;  // the report layout, when haveCaps
  bool haveCaps = false;
};

struct Event {
  Event(bool manual, bool signalled) : manualReset(manual), isSignalled(signalled) {}
  std::mutex lock;
  std::condition_variable changed;
  const bool manualReset;
  bool isSignalled;
};
struct EventRef {
  std::shared_ptr<Event> event;
};

// A thread made suspended: it waits for its gate before running the start routine.
struct ThreadControl {
  std::mutex lock;
  std::condition_variable changed;
  bool resumed = false;
  bool finished = false;
  std::uint32_t exitCode = kStillActive;
  Fd wake;  // eventfd: wakeThread makes the thread's alertable sleep end
  std::atomic<ThreadId> id{kNoThreadId};
};
struct ThreadRef {
  std::shared_ptr<ThreadControl> control;
  std::thread thread;  // joined at close once it has finished, so none of its code runs after
};

// The control block of the calling thread, when the platform made it.
ThreadControl* currentThreadControl() noexcept;

// Texts.
std::string narrowUtf16(const char16_t* text, std::size_t length);
// At most `capacity` UTF-16 code units of UTF-8 `text`; returns how many were written.
std::size_t widenUtf8(const std::string& text, char16_t* out, std::size_t capacity);

inline Device* asDevice(FileHandle h) noexcept {
  return reinterpret_cast<Device*>(static_cast<std::uintptr_t>(h));
}
inline Event& asEvent(EventHandle h) noexcept {
  return *reinterpret_cast<EventRef*>(static_cast<std::uintptr_t>(h))->event;
}
inline ThreadControl& asThread(ThreadHandle h) noexcept {
  return *reinterpret_cast<ThreadRef*>(static_cast<std::uintptr_t>(h))->control;
}
template <class Handle, class Object>
Handle handleOf(Object* object) noexcept {
  return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(object));
}

// The pieces of the Linux platform, one file each.
std::vector<std::string> simulatedBoardPaths();
std::string simulatedBoardDirectory();
bool isSimulatedBoardPath(const std::string& path);
SimInfo readSimInfo(const std::string& boardPath);
Fd connectSimulatedBoard(const std::string& path);

}  // namespace kav::platform::posix
