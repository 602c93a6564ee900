// Watching for boards on Linux: an inotify descriptor on the simulator's run-time directory and
// on /dev, whose events become arrivals and removals of simulated boards and hidraw nodes.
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

}  // namespace kav::boardwatch

// One watch, behind the C interface's opaque handle.
struct TBoardWatch {
 public:
  // Opens a watch on `runtimeDir` and its parent (for the directory's coming and going) and on
  // `devDir`. Null with errno set if the parent or `devDir` cannot be watched.
  static std::unique_ptr<TBoardWatch> open(std::string runtimeDir, std::string devDir) noexcept;

  ~TBoardWatch();
  TBoardWatch(const TBoardWatch&) = delete;
  TBoardWatch& operator=(const TBoardWatch&) = delete;

  int fd() const noexcept { return fd_; }

  // 1 and the next event in `event`, 0 if none is pending, -1 with errno set on failure.
  int next(TBoardEvent& event) noexcept;

 private:
  TBoardWatch(int fd, std::string runtimeDir, std::string devDir);

  void attachRuntimeDir(bool report);
  void detachRuntimeDir();
  void resync(bool report);
  void noteBoard(std::string_view name, bool came);
  void pushBoard(std::string_view name, bool came);
  void pushChanged();  // some events are lost: the client enumerates again
  void take(const inotify_event& event);
  bool readPending();  // false with errno set on a failed read

  int fd_;
  std::string runtimeDir_;
  std::string runtimeParent_;
  std::string runtimeName_;
  std::string devDir_;
  int runtimeWatch_ = -1;
  int parentWatch_ = -1;
  int devWatch_ = -1;
  std::set<std::string> boards_;  // the board sockets in the watched run-time directory
  std::deque<TBoardEvent> pending_;
};

namespace kav::boardwatch {

// The watch of the C interface: the run-time directory that enumeration reads, and /dev.
TBoardWatch* open() noexcept;
int fd(const TBoardWatch* watch) noexcept;
int next(TBoardWatch* watch, TBoardEvent* event) noexcept;
void close(TBoardWatch* watch) noexcept;

}  // namespace kav::boardwatch
