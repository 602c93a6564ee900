// The platform the core uses on Windows unless a test installs another.
#include "platform/win32/win32_platform.h"

namespace kav::platform {

Platform& systemPlatform() noexcept {
  static win32::Win32Platform platform;
  return platform;
}

}  // namespace kav::platform
