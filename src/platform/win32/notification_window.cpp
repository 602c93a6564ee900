// The Windows side of the device notification: registered window messages, the detector window
// and the broadcast.
//
// How the window never calls into an unloaded library: its class is registered with the
// system's own DefWindowProcA as window procedure, and our procedure is set on the one window
// only after it has been made. Stopping the detector first sets the window's procedure back to
// DefWindowProcA (allowed from any thread of the process), so from then on neither the window nor
// its class holds an address inside the library. The window is then destroyed at once when the
// stop runs on its own thread; on any other thread DestroyWindow cannot destroy it, so a WM_CLOSE
// is posted instead, which DefWindowProcA answers by destroying the window the next time its
// thread dispatches messages. Waiting for that under the loader lock could deadlock (the window's
// thread may itself be waiting for the loader, or may never dispatch again), so nothing waits.
//
// Simulated boards give no device-interface notification: the window looks at them on a timer
// instead, and their coming and going gives the broadcasts of a HID interface's arrival and
// removal. The timer goes with the window, and its messages after a stop reach DefWindowProcA.
#include "platform/win32/notification_window.h"
#include "platform/win32/win32_platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <dbt.h>

extern "C" {
#include <hidsdi.h>
}

#include <atomic>
#include <optional>
#include <set>
#include <string>

#include "platform/win32/simulated_boards.h"

namespace kav::notify::host {
namespace {

// The listener: its hidden window, and the device notification registered on it, kept so that it
// is unregistered before the window goes.
struct TUSBDeviceDetect {
  std::atomic<HWND> WindowHandle{nullptr};
  std::atomic<HDEVNOTIFY> NotificationHandle{nullptr};
};

// The one detector of the process: made by `initusbmc`, ended by the unload step or when its
// window is destroyed under it (its thread ended, or someone destroyed it).
TUSBDeviceDetect Detector;

// What the detector's window calls, set before the window exists (the core's functions: they
// stay the same for the life of the library).
std::atomic<bool (*)(std::uintptr_t) noexcept> CarriesHeader{nullptr};
std::atomic<void (*)(std::uintptr_t, std::uint32_t) noexcept> DeviceChanged{nullptr};

// How often the window looks at the simulated boards, and its timer's identifier.
constexpr UINT kSimulatedBoardPeriodMs = 250;
constexpr UINT_PTR kSimulatedBoardTimer = 0x4B53;
// The simulated boards present at the last look; touched on the window's thread only.
std::set<std::string> seenSimulatedBoards;

// The broadcasts of the simulated boards that came and went since the last look.
void noteSimulatedBoardChanges() {
  const auto changed = DeviceChanged.load();
  std::set<std::string> present = kav::platform::win32::presentSimulatedBoards();
  if (changed) {
    for (const std::string& path : present)
      if (seenSimulatedBoards.count(path) == 0)
        changed(DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE);
    for (const std::string& path : seenSimulatedBoards)
      if (present.count(path) == 0) changed(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
  }
  seenSimulatedBoards.swap(present);
}

void unregisterNotification() noexcept {
  if (HDEVNOTIFY notification = Detector.NotificationHandle.exchange(nullptr))
    UnregisterDeviceNotification(notification);
}

HINSTANCE libraryModule() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&libraryModule), &module);
  return module;
}

// The device type of the broadcast header at `address`, copied with ReadProcessMemory so that
// an address that is not readable (a forged WM_DEVICECHANGE) gives nothing instead of a fault.
std::optional<std::uint32_t> headerDeviceType(LPARAM address) noexcept {
  if (address == 0) return std::nullopt;
  DEV_BROADCAST_HDR header{};
  SIZE_T copied = 0;
  if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), &header,
                         sizeof header, &copied) ||
      copied != sizeof header)
    return std::nullopt;
  return header.dbch_devicetype;
}

LRESULT CALLBACK detectorProcedure(HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam) noexcept {
  if (message == WM_NCDESTROY) {
    // Destroyed under us: the next `initusbmc` makes a new detector.
    HWND ours = window;
    if (Detector.WindowHandle.compare_exchange_strong(ours, nullptr)) unregisterNotification();
  }
  if (message == WM_TIMER && wParam == kSimulatedBoardTimer) {
    try {
      noteSimulatedBoardChanges();
    } catch (...) {
      // Out of memory: the next look tries again.
    }
    return 0;
  }
  if (message != WM_DEVICECHANGE) return DefWindowProcA(window, message, wParam, lParam);
  try {
    const auto carriesHeader = CarriesHeader.load();
    const auto changed = DeviceChanged.load();
    if (carriesHeader && changed && carriesHeader(wParam))
      if (const auto deviceType = headerDeviceType(lParam)) changed(wParam, *deviceType);
  } catch (...) {
    // Nothing raised in the handler leaves the window procedure.
  }
  return TRUE;
}

// Whether `window` is the detector's window still. A window whose thread ended went with its
// thread, and its handle may since name a window of someone else's; only our window runs our
// procedure.
bool isDetectorWindow(HWND window) noexcept {
  return window != nullptr &&
         GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&detectorProcedure);
}

// Asks for the HID interface notifications on `window`; null if the system refuses.
HDEVNOTIFY registerHidNotification(HWND window) noexcept {
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  static_assert(sizeof filter == 32, "the filter record is 32 bytes");
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_reserved = 0;
  HidD_GetHidGuid(&filter.dbcc_classguid);
  return RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

}  // namespace

std::uint32_t registerMessage(const char* name) noexcept { return RegisterWindowMessageA(name); }

void startDetector(platform::DeviceChangeListener listener) noexcept {
  CarriesHeader.store(listener.carriesHeader);
  DeviceChanged.store(listener.changed);
  if (isDetectorWindow(Detector.WindowHandle.load())) return;
  stopDetector();  // the remains of one whose thread ended
  const HINSTANCE module = libraryModule();

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kDetectorWindowClass;
  // A class left behind by a stop on another thread has DefWindowProcA too, and serves as well.
  if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;

  HWND window = CreateWindowExA(0, kDetectorWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                module, nullptr);
  if (window == nullptr) {
    UnregisterClassA(kDetectorWindowClass, module);
    return;
  }
  Detector.WindowHandle.store(window);
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&detectorProcedure));
  Detector.NotificationHandle.store(registerHidNotification(window));
  try {
    seenSimulatedBoards = kav::platform::win32::presentSimulatedBoards();
  } catch (...) {
    seenSimulatedBoards.clear();
  }
  SetTimer(window, kSimulatedBoardTimer, kSimulatedBoardPeriodMs, nullptr);
}

void stopDetector() noexcept {
  const HWND window = Detector.WindowHandle.exchange(nullptr);
  unregisterNotification();
  if (window == nullptr) return;

  if (isDetectorWindow(window)) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
      DestroyWindow(window);
    else
      PostMessageA(window, WM_CLOSE, 0, 0);
  }
  // Fails while a window posted to close still exists; the class it leaves has no procedure of ours.
  UnregisterClassA(kDetectorWindowClass, libraryModule());
}

void broadcast(std::uint32_t message, std::uint32_t wParam) noexcept {
  DWORD recipients = BSM_APPLICATIONS;
  BroadcastSystemMessageA(BSF_POSTMESSAGE | BSF_FLUSHDISK, &recipients, message, wParam, 0);
}

}  // namespace kav::notify::host

namespace kav::platform::win32 {

std::uint32_t Win32Platform::registerMessage(const char* name) noexcept {
  return notify::host::registerMessage(name);
}
void Win32Platform::startDetector(DeviceChangeListener listener) noexcept {
  notify::host::startDetector(listener);
}
void Win32Platform::stopDetector() noexcept { notify::host::stopDetector(); }
void Win32Platform::broadcast(std::uint32_t message, std::uint32_t wParam) noexcept {
  notify::host::broadcast(message, wParam);
}

}  // namespace kav::platform::win32
