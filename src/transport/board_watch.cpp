#include "transport/board_watch.h"

#if !defined(_WIN32)
#  include <cerrno>

#  include "platform/platform.h"
#  include "transport/app_registry.h"
#  include "transport/device_list.h"

namespace kav::transport {

using platform::Capability;

TBoardWatch* openBoardWatch() noexcept {
  platform::Platform& system = platform::current();
  if (!system.has(Capability::BoardWatch)) {
    errno = ENOSYS;
    return nullptr;
  }
  return system.openBoardWatch();
}

int boardWatchFd(const TBoardWatch* watch) noexcept {
  return platform::current().boardWatchFd(watch);
}

int readBoardWatch(TBoardWatch* watch, TBoardEvent* event) noexcept {
  return platform::current().readBoardWatch(watch, event);
}

void closeBoardWatch(TBoardWatch* watch) noexcept { platform::current().closeBoardWatch(watch); }

std::uint32_t listedBoardSource(std::int32_t index, const char*& path) noexcept {
  const TDevAttrib* entry = listedDevice(index);
  if (entry == nullptr) return 0;
  path = entry->Path.c_str();
  platform::Platform& system = platform::current();
  return system.has(Capability::BoardWatch) ? system.boardSource(entry->Path) : 0;
}

std::int32_t listedBoardHolder(std::int32_t index) {
  const TDevAttrib* entry = listedDevice(index);
  if (entry == nullptr) return -1;
  platform::Platform& system = platform::current();
  return system.has(Capability::BoardHolder) ? system.boardHolder(entry->Path) : 0;
}

std::string listedOpenProblem(std::int32_t index) {
  platform::Platform& system = platform::current();
  if (!system.has(Capability::BoardHolder)) return "";
  const TDevAttrib* entry = listedDevice(index);
  return system.openObstacles(registryBlockName(), registryMutexName(),
                              entry ? entry->Path : std::string());
}

}  // namespace kav::transport

#endif
