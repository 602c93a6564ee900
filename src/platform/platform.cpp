// Which platform the core talks to: the system's own, or one that a test installed.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>

namespace kav::platform {
namespace {

std::atomic<Platform*> installed{nullptr};

}  // namespace

Platform& current() noexcept {
  Platform* p = installed.load(std::memory_order_acquire);
  return p ? *p : systemPlatform();
}

void usePlatform(Platform* platform) noexcept {
  installed.store(platform, std::memory_order_release);
}

TBoardWatch* Platform::openBoardWatch() noexcept {
  errno = ENOSYS;
  return nullptr;
}

}  // namespace kav::platform
