// Watching for boards on Linux: an inotify descriptor on the simulator's run-time directory and
// a udev monitor of the hidraw subsystem, both behind one epoll descriptor, whose events become
// arrivals and removals of simulated boards and hidraw nodes. udev reports a node once its rules
// have run, so an arrived node already has the permissions the rules give it.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kavrilo.h"

struct inotify_event;
struct udev;
struct udev_monitor;

namespace kav::boardwatch {

// Whether `fileName` in the run-time directory is a board's socket: `<serial>.board` with a
// non-empty serial of the characters [A-Za-z0-9._-].
bool isBoardSocketName(std::string_view fileName) noexcept;

// Whether `fileName` in /dev is a hidraw node: "hidraw" and one or more digits.
bool isHidrawName(std::string_view fileName) noexcept;

// The event that one directory entry's change gives, if any: `created` is true for an entry that
// came (created or moved in), false for one that went. `path` must fit a TBoardEvent.
std::optional<TBoardEvent> boardEventFor(std::uint32_t source, const std::string& directory,
                                         std::string_view fileName, bool created) noexcept;

// The Linux platform's board watch entries (platform.h): a watch on the simulator's run-time
// directory and udev's hidraw events, and the source of a listed board.
TBoardWatch* open() noexcept;
int fd(const TBoardWatch* watch) noexcept;
int next(TBoardWatch* watch, TBoardEvent* event) noexcept;
void close(TBoardWatch* watch) noexcept;
// KAVRILO_BOARD_HIDRAW or KAVRILO_BOARD_SIMULATED for a device path of the list, 0 for any other.
std::uint32_t sourceOfPath(const char* path) noexcept;

}  // namespace kav::boardwatch

// One watch, behind the C interface's opaque handle.
struct TBoardWatch {
 public:
  // Opens a watch on `runtimeDir` and its parent (for the directory's coming and going) and on
  // udev's hidraw events. Null with errno set if the parent cannot be watched or udev's monitor
  // cannot be had.
  static std::unique_ptr<TBoardWatch> open(std::string runtimeDir) noexcept;

  ~TBoardWatch();
  TBoardWatch(const TBoardWatch&) = delete;
  TBoardWatch& operator=(const TBoardWatch&) = delete;

  int fd() const noexcept { return pollFd_; }

  // 1 and the next event in `event`, 0 if none is pending, -1 with errno set on failure.
  int next(TBoardEvent& event) noexcept;

 private:
  TBoardWatch(int pollFd, int fd, std::string runtimeDir);

  void attachRuntimeDir(bool report);
  void detachRuntimeDir();
  void resync(bool report);
  void noteBoard(std::string_view name, bool came);
  void pushBoard(std::string_view name, bool came);
  void pushChanged();  // some events are lost: the client enumerates again
  void take(const inotify_event& event);
  void takeUdevEvents();
  bool readPending();  // false with errno set on a failed read

  int pollFd_;  // epoll: readable when either of the two below is
  int fd_;      // inotify
  std::string runtimeDir_;
  std::string runtimeParent_;
  std::string runtimeName_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int runtimeWatch_ = -1;
  int parentWatch_ = -1;
  std::set<std::string> boards_;  // the board sockets in the watched run-time directory
  std::deque<TBoardEvent> pending_;
};
