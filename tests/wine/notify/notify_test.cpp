// initusbmc under Wine: the detector window of the real Kavrilo.dll, the broadcasts its device
// changes give to a top-level window of this program, and the window's end at unload.
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/kavrilo_loader.h"
#include "platform/win32/notification_window.h"

namespace {

using Initusbmc = decltype(&initusbmc);
using Broadcast = std::pair<WPARAM, LPARAM>;
using kav::notify::host::kDetectorWindowClass;

constexpr UINT kSentinel = WM_APP + 1;

// Runs `body(argument)` on a thread of its own to its end; its result, or ~0 if it could not run.
DWORD onAnotherThread(LPTHREAD_START_ROUTINE body, void* argument) {
  HANDLE thread = CreateThread(nullptr, 0, body, argument, 0, nullptr);
  if (thread == nullptr) return ~DWORD{0};
  DWORD result = ~DWORD{0};
  if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &result))
    result = ~DWORD{0};
  CloseHandle(thread);
  return result;
}

// This process's detector window, if any: test programs running beside this one (any that calls
// initusbmc) have detectors of their own.
HWND findDetector(HWND after = nullptr) {
  for (HWND window = FindWindowExA(HWND_MESSAGE, after, kDetectorWindowClass, nullptr);
       window != nullptr;
       window = FindWindowExA(HWND_MESSAGE, window, kDetectorWindowClass, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

// A hidden top-level window that notes every message of the registered identifier; the
// broadcasts reach top-level windows only.
class Receiver {
 public:
  Receiver() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &Receiver::procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KavriloNotifyTestReceiver";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(WS_EX_TOOLWINDOW, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Receiver() { DestroyWindow(window_); }

  HWND window() const { return window_; }
  void listenFor(UINT message) { message_ = message; }

  // Dispatches everything posted to this thread so far, up to a sentinel posted now: posted
  // messages come in order, so every broadcast posted before is seen, and nothing needs a wait.
  std::vector<Broadcast> dispatchPosted() {
    seen_.clear();
    PostMessageA(window_, kSentinel, 0, 0);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == window_ && message.message == kSentinel) break;
      DispatchMessageA(&message);
    }
    return seen_;
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Receiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && self->message_ != 0 && message == self->message_)
      self->seen_.emplace_back(wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
  UINT message_ = 0;
  std::vector<Broadcast> seen_;
};

// The library, loaded for one test and freed at its end unless the test frees it itself.
class NotifyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(receiver_.window(), nullptr) << "no window: is the prefix's graphics driver null?";
    ASSERT_EQ(findDetector(), nullptr);
    library_.emplace();
    initusbmc_ = KAVRILO_EXPORT_OF(*library_, initusbmc);
  }
  void TearDown() override {
    library_.reset();
    receiver_.dispatchPosted();
  }

  // A device change delivered to the detector as the system delivers it, and what it broadcast.
  std::vector<Broadcast> deliver(HWND detector, WPARAM event, LPARAM header) {
    SendMessageA(detector, WM_DEVICECHANGE, event, header);
    return receiver_.dispatchPosted();
  }

  // A HID interface arriving, as the detector receives it.
  std::vector<Broadcast> hidArrival(HWND detector) {
    return deliver(detector, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&hidInterface_));
  }

  static DEV_BROADCAST_HDR headerOf(DWORD deviceType) {
    DEV_BROADCAST_HDR header{};
    header.dbch_size = sizeof header;
    header.dbch_devicetype = deviceType;
    return header;
  }

  Receiver receiver_;
  DEV_BROADCAST_DEVICEINTERFACE_A hidInterface_{
      sizeof(DEV_BROADCAST_DEVICEINTERFACE_A), DBT_DEVTYP_DEVICEINTERFACE, 0, {}, {}};
  std::optional<kav::test::KavriloLibrary> library_;
  Initusbmc initusbmc_ = nullptr;
};

TEST_F(NotifyTest, BroadcastsHidInterfaceArrivalsAndRemovalsOnly) {
  const std::uint32_t message = initusbmc_("KavriloNotifyWineTest");
  EXPECT_NE(message, 0u);
  EXPECT_EQ(initusbmc_("KavriloNotifyWineTest"), message);
  EXPECT_EQ(message, RegisterWindowMessageA("KavriloNotifyWineTest"));
  receiver_.listenFor(message);

  const HWND detector = findDetector();
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(findDetector(detector), nullptr) << "one detector, however often initusbmc is called";
  EXPECT_EQ(GetWindowThreadProcessId(detector, nullptr), GetCurrentThreadId());

  DEV_BROADCAST_HDR volume = headerOf(DBT_DEVTYP_VOLUME), port = headerOf(DBT_DEVTYP_PORT);
  const auto at = [](const void* header) { return reinterpret_cast<LPARAM>(header); };
  const struct {
    const char* what;
    WPARAM event;
    LPARAM header;
    std::vector<Broadcast> broadcasts;
  } cases[] = {
      {"interface arrival", DBT_DEVICEARRIVAL, at(&hidInterface_), {{0xE0, 0}, {0xE2, 0}}},
      {"interface removal", DBT_DEVICEREMOVECOMPLETE, at(&hidInterface_), {{0xE1, 0}, {0xE2, 0}}},
      {"volume arrival", DBT_DEVICEARRIVAL, at(&volume), {}},
      {"port removal", DBT_DEVICEREMOVECOMPLETE, at(&port), {}},
      {"interface query-remove", DBT_DEVICEQUERYREMOVE, at(&hidInterface_), {}},
      {"device nodes changed", DBT_DEVNODES_CHANGED, 0, {}},
      {"arrival without a header", DBT_DEVICEARRIVAL, 0, {}},
      {"arrival with an unreadable header", DBT_DEVICEARRIVAL, 0x10, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(deliver(detector, c.event, c.header), c.broadcasts) << c.what;

  EXPECT_EQ(initusbmc_(nullptr), 0u);
  EXPECT_EQ(hidArrival(detector), std::vector<Broadcast>{}) << "a null name stops the broadcasts";
  EXPECT_EQ(findDetector(), detector);

  EXPECT_EQ(initusbmc_("KavriloNotifyWineTest"), message);
  EXPECT_EQ(hidArrival(detector), (std::vector<Broadcast>{{0xE0, 0}, {0xE2, 0}}));
}

TEST_F(NotifyTest, NamesGiveWhatTheSystemGives) {
  const std::string names[] = {"", std::string(255, 'a'), std::string(256, 'b'),
                               std::string(4096, 'c')};
  for (const std::string& name : names)
    EXPECT_EQ(initusbmc_(name.c_str()), RegisterWindowMessageA(name.c_str()))
        << name.size() << " characters";
}

TEST_F(NotifyTest, ANullNameCreatesNoDetector) {
  EXPECT_EQ(initusbmc_(nullptr), 0u);
  EXPECT_EQ(findDetector(), nullptr);
}

DWORD WINAPI initusbmcThread(void* initusbmc) {
  return (*static_cast<Initusbmc*>(initusbmc))("KavriloNotifyWineTest") != 0 &&
                 findDetector() != nullptr
             ? 0
             : 1;
}

TEST_F(NotifyTest, ADetectorWhoseThreadEndedIsMadeAnewOnTheNextCall) {
  ASSERT_EQ(onAnotherThread(&initusbmcThread, &initusbmc_), 0u);
  ASSERT_EQ(findDetector(), nullptr) << "a thread's windows end with it";

  const std::uint32_t message = initusbmc_("KavriloNotifyWineTest");
  receiver_.listenFor(message);
  const HWND detector = findDetector();
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(GetWindowThreadProcessId(detector, nullptr), GetCurrentThreadId());
  EXPECT_EQ(hidArrival(detector), (std::vector<Broadcast>{{0xE0, 0}, {0xE2, 0}}));
}

TEST_F(NotifyTest, UnloadDestroysTheWindowAndItsClass) {
  ASSERT_NE(initusbmc_("KavriloNotifyWineTest"), 0u);
  ASSERT_NE(findDetector(), nullptr);
  const HMODULE module = library_->handle();
  library_->unload();
  ASSERT_EQ(GetModuleHandleA("Kavrilo.dll"), nullptr);

  EXPECT_EQ(findDetector(), nullptr);
  WNDCLASSA windowClass{};
  EXPECT_FALSE(GetClassInfoA(module, kDetectorWindowClass, &windowClass));
}

DWORD WINAPI unloadThread(void* library) {
  static_cast<kav::test::KavriloLibrary*>(library)->unload();
  return 0;
}

TEST_F(NotifyTest, UnloadOnAnotherThreadLeavesNoWindowCallingIntoTheLibrary) {
  const std::uint32_t message = initusbmc_("KavriloNotifyWineTest");
  ASSERT_NE(message, 0u);
  receiver_.listenFor(message);
  const HWND detector = findDetector();
  ASSERT_NE(detector, nullptr);

  ASSERT_EQ(onAnotherThread(&unloadThread, &*library_), 0u);
  ASSERT_EQ(GetModuleHandleA("Kavrilo.dll"), nullptr);

  // The library's code is gone: a procedure of its own would crash this process here.
  if (IsWindow(detector)) {
    EXPECT_EQ(hidArrival(detector), std::vector<Broadcast>{});
  }
  receiver_.dispatchPosted();  // the window's thread dispatches: the window goes
  EXPECT_EQ(findDetector(), nullptr);
}

}  // namespace
