// What stands in on Linux for the window-message side of the device notification: message names
// are registered in a table of the process, and there is no detector window and no broadcast.
// Boards are watched through a board watch's descriptor instead (board_watch.cpp).
#include "transport/device_notification.h"

namespace kav::notify::host {
namespace {

MessageNameTable& processMessageNames() {
  static MessageNameTable names;
  return names;
}

}  // namespace

std::uint32_t registerMessage(const char* name) noexcept {
  try {
    return processMessageNames().identifierOf(name);
  } catch (...) {
    return 0;
  }
}

void startDetector() noexcept {}
void stopDetector() noexcept {}
void broadcast(std::uint32_t, std::uint32_t) noexcept {}

}  // namespace kav::notify::host
