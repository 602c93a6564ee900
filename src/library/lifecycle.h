// The load and unload steps of the library, run once per process by the platform's entry point
// (DllMain on Windows, the shared object's constructor and destructor on Linux) and by tests.
#pragma once

namespace kav {

void libraryLoad() noexcept;
void libraryUnload() noexcept;

}  // namespace kav

// Each subsystem's part of the steps, defined in that subsystem.
namespace kav::motion {
void onLibraryLoad() noexcept;  // the divisor cache takes its defaults
}
namespace kav::transport {
void onLibraryLoad() noexcept;    // connection none, slot -1, empty device list, registry mapped
void onLibraryUnload() noexcept;  // connection closed, slot given back, registry unmapped, list freed
}  // namespace kav::transport
namespace kav::notify {
void onLibraryUnload() noexcept;  // the notification window and its class destroyed
}
