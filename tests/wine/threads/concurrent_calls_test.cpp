// Calls from several threads through the real Kavrilo.dll against the simulated board on its
// named pipe: each call gets its own reply; a client's APC (as its completion routines) that
// runs during the library's alertable wait and calls the library is refused at once; and a
// window procedure that handles the device-change broadcast calls the library while another
// thread keeps it busy.
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cases/concurrent_calls.h"
#include "common/kavrilo_loader.h"
#include "doubles/fake_devices.h"
#include "platform/win32/notification_window.h"
#include "simhost/pipe_simulated_board.h"

namespace {

namespace concurrent = kav::test::concurrent;

constexpr std::uint32_t T = 2000;

#define DLL(name) KAVRILO_EXPORT_OF(*dll_, name)

class ConcurrentCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::test::PipeBoardOptions options;
    options.identity.serial = "THREADS" + std::to_string(GetCurrentProcessId());
    options.manualClock = true;
    board_ = std::make_unique<kav::test::PipeSimulatedBoard>(options);
    kav::test::useFakeDevices({board_->fakeDevice()});
    dll_ = std::make_unique<kav::test::KavriloLibrary>();
    ASSERT_EQ(DLL(enumdevices)(), 1);
    ASSERT_EQ(DLL(opendevicebyserial)(options.identity.serial.c_str()), SUCCESS);
  }
  void TearDown() override {
    if (dll_) DLL(closedevice)();
    dll_.reset();
    board_.reset();
  }

  std::unique_ptr<kav::test::PipeSimulatedBoard> board_;
  std::unique_ptr<kav::test::KavriloLibrary> dll_;
};

TEST_F(ConcurrentCalls, FourThreadsEachGetTheirOwnReplies) {
  board_->withBoard(concurrent::prepareBoard);
  const concurrent::Exports exports{DLL(setxactual),      DLL(getxactual),      DLL(setxlatched), DLL(getxlatched),
                                    DLL(setreftolerance), DLL(getreftolerance), DLL(setmaskflag), DLL(getmaskflag),
                                    DLL(getxvactual),     DLL(wrdi2c),          DLL(geterrorstring)};
  const concurrent::Outcome outcome = concurrent::run(exports);
  EXPECT_EQ(outcome.calls, concurrent::kThreads * concurrent::kCallsPerThread);
  for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
  for (const std::string& failure : board_->withBoard([&](kav::sim::Board& b) { return concurrent::checkBoard(b, outcome); }))
    ADD_FAILURE() << failure;
}

// What the APC saw of the calls it made.
struct Nested {
  const kav::test::KavriloLibrary* dll = nullptr;
  bool ran = false;
  std::int32_t command = -1, close = -1, count = -1;
  std::int32_t x = 99;
};

VOID CALLBACK callTheLibrary(ULONG_PTR argument) {
  auto& nested = *reinterpret_cast<Nested*>(argument);
  const kav::test::KavriloLibrary& dll = *nested.dll;
  std::uint8_t status = 0;
  nested.ran = true;
  nested.command = KAVRILO_EXPORT_OF(dll, getxactual)(0, &status, &nested.x, T);
  nested.close = KAVRILO_EXPORT_OF(dll, closedevice)();
  nested.count = KAVRILO_EXPORT_OF(dll, enumdevices)();
}

TEST_F(ConcurrentCalls, ACompletionRoutineThatCallsTheLibraryIsRefusedAtOnce) {
  Nested nested;
  nested.dll = dll_.get();
  // Runs in the first alertable wait of the next call: the wait for its report write.
  ASSERT_NE(QueueUserAPC(callTheLibrary, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&nested)), 0u);
  std::uint8_t status = 0;
  ASSERT_EQ(DLL(setxactual)(2, 4321, &status, T), SUCCESS);
  ASSERT_TRUE(nested.ran);
  EXPECT_EQ(nested.command, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.x, 99);
  EXPECT_EQ(nested.close, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(nested.count, 0);

  // The connection is still open and the outer call's write arrived.
  std::int32_t x = 0;
  ASSERT_EQ(DLL(getxactual)(2, &status, &x, T), SUCCESS);
  EXPECT_EQ(x, 4321);
  EXPECT_EQ(DLL(currentdeviceindex)(), 0);
}

// A hidden top-level window whose procedure, for every broadcast of `message`, makes a board
// command and notes its result.
class CallingReceiver {
 public:
  CallingReceiver(const kav::test::KavriloLibrary& dll, UINT message) : dll_(dll), message_(message) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &CallingReceiver::procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KavriloThreadsTestReceiver";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(WS_EX_TOOLWINDOW, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~CallingReceiver() { DestroyWindow(window_); }
  HWND window() const { return window_; }

  // Dispatches what was posted to this thread up to now (a sentinel posted last ends it).
  void dispatchPosted() {
    PostMessageA(window_, kSentinel, 0, 0);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == window_ && message.message == kSentinel) break;
      DispatchMessageA(&message);
    }
  }
  std::vector<std::int32_t> results;

 private:
  static constexpr UINT kSentinel = WM_APP + 1;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CallingReceiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && message == self->message_) {
      std::uint8_t status = 0;
      std::int32_t x = 0;
      self->results.push_back(KAVRILO_EXPORT_OF(self->dll_, getxactual)(1, &status, &x, T));
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  const kav::test::KavriloLibrary& dll_;
  UINT message_;
  HWND window_ = nullptr;
};

// This process's detector window.
HWND findDetector() {
  for (HWND window = FindWindowExA(HWND_MESSAGE, nullptr, kav::notify::host::kDetectorWindowClass, nullptr); window != nullptr;
       window = FindWindowExA(HWND_MESSAGE, window, kav::notify::host::kDetectorWindowClass, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

TEST_F(ConcurrentCalls, TheBroadcastsHandlerCallsTheLibraryWhileAnotherThreadKeepsItBusy) {
  const UINT message = DLL(initusbmc)("KavriloThreadsWineTest");
  ASSERT_NE(message, 0u);
  CallingReceiver receiver(*dll_, message);
  ASSERT_NE(receiver.window(), nullptr) << "no window: is the prefix's graphics driver null?";
  const HWND detector = findDetector();
  ASSERT_NE(detector, nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> failed{0};
  std::thread busy([&] {
    const auto getxactual = DLL(getxactual);
    while (!done) {
      std::uint8_t status = 0;
      std::int32_t x = 0;
      if (getxactual(0, &status, &x, T) != SUCCESS) ++failed;
    }
  });
  DEV_BROADCAST_DEVICEINTERFACE_A hid{sizeof(DEV_BROADCAST_DEVICEINTERFACE_A), DBT_DEVTYP_DEVICEINTERFACE, 0, {}, {}};
  constexpr int kChanges = 20;
  for (int i = 0; i < kChanges; ++i) {
    SendMessageA(detector, WM_DEVICECHANGE, i % 2 ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL,
                 reinterpret_cast<LPARAM>(&hid));
    receiver.dispatchPosted();
  }
  done = true;
  busy.join();
  EXPECT_EQ(receiver.results, std::vector<std::int32_t>(2 * kChanges, SUCCESS));  // two broadcasts per change
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
