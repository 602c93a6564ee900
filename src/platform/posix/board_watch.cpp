#include "platform/posix/board_watch.h"

#include <dirent.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <set>

#include "platform/posix/device_source.h"
#include "platform/posix/posix_objects.h"

namespace kav::boardwatch {
namespace {

constexpr std::string_view kBoardSuffix = ".board";
constexpr std::string_view kHidrawPrefix = "hidraw";

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
constexpr std::uint32_t kCameEvents = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kRuntimeDirGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

bool isSerialChar(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

bool isBoardSocketName(std::string_view fileName) noexcept {
  if (fileName.size() <= kBoardSuffix.size() || fileName.substr(fileName.size() - kBoardSuffix.size()) != kBoardSuffix)
    return false;
  const std::string_view serial = fileName.substr(0, fileName.size() - kBoardSuffix.size());
  for (char c : serial)
    if (!isSerialChar(c)) return false;
  return true;
}

bool isHidrawName(std::string_view fileName) noexcept {
  if (fileName.size() <= kHidrawPrefix.size() || fileName.substr(0, kHidrawPrefix.size()) != kHidrawPrefix)
    return false;
  for (char c : fileName.substr(kHidrawPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<TBoardEvent> boardEventFor(std::uint32_t source, const std::string& directory,
                                         std::string_view fileName, bool created) noexcept {
  const bool named = source == KAVRILO_BOARD_SIMULATED ? isBoardSocketName(fileName) : isHidrawName(fileName);
  // A path that does not fit cannot be a board: a socket's path is far shorter still.
  if (!named || directory.size() + 1 + fileName.size() >= KAVRILO_BOARD_PATH_CHARS) return std::nullopt;
  TBoardEvent event{};
  event.kind = created ? KAVRILO_BOARD_ARRIVED : KAVRILO_BOARD_REMOVED;
  event.source = source;
  std::memcpy(event.path, directory.data(), directory.size());
  event.path[directory.size()] = '/';
  std::memcpy(event.path + directory.size() + 1, fileName.data(), fileName.size());
  return event;
}

}  // namespace kav::boardwatch

using namespace kav::boardwatch;

TBoardWatch::TBoardWatch(int pollFd, int fd, std::string runtimeDir)
    : pollFd_(pollFd), fd_(fd), runtimeDir_(std::move(runtimeDir)) {
  const std::size_t slash = runtimeDir_.find_last_of('/');
  runtimeParent_ = slash == std::string::npos ? "." : slash == 0 ? "/" : runtimeDir_.substr(0, slash);
  runtimeName_ = slash == std::string::npos ? runtimeDir_ : runtimeDir_.substr(slash + 1);
}

TBoardWatch::~TBoardWatch() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  ::close(fd_);
  ::close(pollFd_);
}

std::unique_ptr<TBoardWatch> TBoardWatch::open(std::string runtimeDir) noexcept {
  try {
    while (runtimeDir.size() > 1 && runtimeDir.back() == '/') runtimeDir.pop_back();
    const int pollFd = epoll_create1(EPOLL_CLOEXEC);
    if (pollFd < 0) return nullptr;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      const int failure = errno;
      ::close(pollFd);
      errno = failure;
      return nullptr;
    }
    std::unique_ptr<TBoardWatch> watch(new TBoardWatch(pollFd, fd, std::move(runtimeDir)));
    const auto fail = [&watch](int failure) {
      watch.reset();
      errno = failure;
      return nullptr;
    };
    // udev's monitor reports a device once udev has handled it, rules and permissions included.
    watch->udev_ = udev_new();
    if (!watch->udev_) return fail(ENOMEM);
    watch->monitor_ = udev_monitor_new_from_netlink(watch->udev_, "udev");
    if (!watch->monitor_) return fail(errno ? errno : ENOMEM);
    int result = udev_monitor_filter_add_match_subsystem_devtype(watch->monitor_, "hidraw", nullptr);
    if (result >= 0) result = udev_monitor_enable_receiving(watch->monitor_);
    if (result < 0) return fail(-result);
    const int monitorFd = udev_monitor_get_fd(watch->monitor_);
    epoll_event readable{};
    readable.events = EPOLLIN;
    if (epoll_ctl(pollFd, EPOLL_CTL_ADD, fd, &readable) != 0 ||
        epoll_ctl(pollFd, EPOLL_CTL_ADD, monitorFd, &readable) != 0)
      return fail(errno);
    // The parent first: a run-time directory made between the two calls is then not missed.
    watch->parentWatch_ = inotify_add_watch(fd, watch->runtimeParent_.c_str(), kEntryEvents | IN_ONLYDIR);
    if (watch->parentWatch_ < 0) return fail(errno);
    watch->attachRuntimeDir(false);  // boards there now are present, not arrivals
    return watch;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

// Watches the run-time directory if it exists now; if not, the parent's watch tells when it comes.
void TBoardWatch::attachRuntimeDir(bool report) {
  const int watch =
      inotify_add_watch(fd_, runtimeDir_.c_str(), kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (watch < 0) {
    detachRuntimeDir();
    return;
  }
  // The same directory again gives the same watch; another one replaces the old.
  if (watch != runtimeWatch_) {
    detachRuntimeDir();
    runtimeWatch_ = watch;
  }
  resync(report);
}

// The run-time directory went away (deleted, moved, replaced): its boards went with it.
void TBoardWatch::detachRuntimeDir() {
  if (runtimeWatch_ < 0) return;
  inotify_rm_watch(fd_, runtimeWatch_);  // already gone if the directory was deleted
  runtimeWatch_ = -1;
  for (const std::string& name : boards_) pushBoard(name, false);
  boards_.clear();
}

// Takes the run-time directory's boards as they are now; with `report`, what differs from the
// boards known so far is reported.
void TBoardWatch::resync(bool report) {
  std::set<std::string> present;
  if (DIR* directory = opendir(runtimeDir_.c_str())) {
    while (const dirent* entry = readdir(directory))
      if (entry->d_type != DT_DIR && boardEventFor(KAVRILO_BOARD_SIMULATED, runtimeDir_, entry->d_name, true))
        present.insert(entry->d_name);
    closedir(directory);
  }
  if (report) {
    for (const std::string& name : boards_)
      if (present.count(name) == 0) pushBoard(name, false);
    for (const std::string& name : present)
      if (boards_.count(name) == 0) pushBoard(name, true);
  }
  boards_ = std::move(present);
}

void TBoardWatch::noteBoard(std::string_view name, bool came) {
  if (!boardEventFor(KAVRILO_BOARD_SIMULATED, runtimeDir_, name, came)) return;
  const std::string key(name);
  // A board seen already (by a resync) is not reported twice.
  const bool changed = came ? boards_.insert(key).second : boards_.erase(key) > 0;
  if (changed) pushBoard(key, came);
}

void TBoardWatch::pushBoard(std::string_view name, bool came) {
  if (auto event = boardEventFor(KAVRILO_BOARD_SIMULATED, runtimeDir_, name, came)) pending_.push_back(*event);
}

void TBoardWatch::pushChanged() {
  TBoardEvent changed{};
  changed.kind = KAVRILO_BOARDS_CHANGED;
  pending_.push_back(changed);
}

void TBoardWatch::take(const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Events were lost: what the run-time directory holds is read again, the rest is for the
    // client to enumerate.
    pushChanged();
    if (runtimeWatch_ >= 0) resync(true);
    return;
  }
  const std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
  const bool came = (event.mask & kCameEvents) != 0;
  const bool isDirectory = (event.mask & IN_ISDIR) != 0;
  if (event.wd == runtimeWatch_) {
    if (event.mask & kRuntimeDirGone)
      detachRuntimeDir();
    else if (!isDirectory)
      noteBoard(name, came);
  } else if (event.wd == parentWatch_ && isDirectory && name == runtimeName_) {
    if (came)
      attachRuntimeDir(true);
    else
      detachRuntimeDir();
  }
}

// The hidraw nodes that udev has added or removed since the last look. A node's event carries
// its path in both cases, so a removal is known without the node's sysfs directory.
void TBoardWatch::takeUdevEvents() {
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    const std::string_view path = node ? node : "";
    const std::size_t slash = path.find_last_of('/');
    const bool came = action && std::string_view(action) == "add";
    const bool went = action && std::string_view(action) == "remove";
    if ((came || went) && slash != std::string_view::npos && slash > 0)
      if (auto event = boardEventFor(KAVRILO_BOARD_HIDRAW, std::string(path.substr(0, slash)), path.substr(slash + 1), came))
        pending_.push_back(*event);
    udev_device_unref(device);
  }
}

bool TBoardWatch::readPending() {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  if (pending_.empty()) takeUdevEvents();
  while (pending_.empty()) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;  // nothing more to read now, or a failure
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      take(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return true;
}

int TBoardWatch::next(TBoardEvent& event) noexcept {
  try {
    if (!readPending()) return -1;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  if (pending_.empty()) return 0;
  event = pending_.front();
  pending_.pop_front();
  return 1;
}

namespace kav::boardwatch {

TBoardWatch* open() noexcept {
  try {
    return TBoardWatch::open(platform::posix::simulatedBoardDirectory()).release();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

int fd(const TBoardWatch* watch) noexcept { return watch->fd(); }

int next(TBoardWatch* watch, TBoardEvent* event) noexcept { return watch->next(*event); }

void close(TBoardWatch* watch) noexcept { delete watch; }

std::uint32_t sourceOfPath(const char* path) noexcept {
  try {
    if (!path || !*path) return 0;
    const std::string text(path);
    if (platform::posix::hidrawSource().claims(text)) return KAVRILO_BOARD_HIDRAW;
    if (platform::posix::simulatedSource().claims(text)) return KAVRILO_BOARD_SIMULATED;
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

}  // namespace kav::boardwatch
