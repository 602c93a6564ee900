// The detector's hidden window on Windows: a message-only window of our own class that receives
// the device-interface notifications of the HID class and turns each into broadcasts.
#pragma once

namespace kav::notify::host {

// The detector window's class. A client (or a test) finds the window with
// FindWindowExA(HWND_MESSAGE, nullptr, kDetectorWindowClass, nullptr).
inline constexpr const char* kDetectorWindowClass = "KavriloDeviceDetect";

}  // namespace kav::notify::host
