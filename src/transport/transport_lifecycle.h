// The transport's part of the library's load and unload steps (src/library/lifecycle.h runs them),
// and the device notification's.
#pragma once

namespace kav::transport {

void onLibraryLoad() noexcept;    // connection none, slot -1, empty device list, registry mapped
void onLibraryUnload() noexcept;  // connection closed, slot given back, registry unmapped, list freed

}  // namespace kav::transport

namespace kav::notify {

void onLibraryUnload() noexcept;  // the notification window and its class destroyed

}  // namespace kav::notify
