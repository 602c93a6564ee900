// The detector's hidden window on Windows: a message-only window of our own class that receives
// the device-interface notifications of the HID class and turns each into broadcasts.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace kav::notify::host {

// The detector window's class. A client (or a test) finds the window with
// FindWindowExA(HWND_MESSAGE, nullptr, kDetectorWindowClass, nullptr).
inline constexpr const char* kDetectorWindowClass = "KavriloDeviceDetect";

// The platform's device notification entries (platform.h).
std::uint32_t registerMessage(const char* name) noexcept;
void startDetector(platform::DeviceChangeListener listener) noexcept;
void stopDetector() noexcept;
void broadcast(std::uint32_t message, std::uint32_t wParam) noexcept;

}  // namespace kav::notify::host
