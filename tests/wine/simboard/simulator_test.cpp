// kavrilo-sim.exe and the real Kavrilo.dll under Wine, with Wine's own hid.dll and setupapi.dll:
// the simulator's board is listed after the HID devices Wine has (none of which is a board),
// answers whole commands through a client linked against the import library, is open to its own
// user only, and its end reaches the client as an unplugged board does.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kavrilo.h"
#include "simboard/simulator_process.h"

namespace {

using kav::test::RunDirectory;
using kav::test::SimulatorProcess;
using Broadcast = std::pair<WPARAM, LPARAM>;

constexpr std::uint32_t T = 1000;

// A serial of this program's own: the 32-bit and the 64-bit tier may run side by side.
std::string serialFor(const char* name) {
  return std::string(name) + (sizeof(void*) == 8 ? "-64-" : "-32-") +
         std::to_string(GetCurrentProcessId());
}

// The HID interfaces SetupAPI lists: Wine's own virtual devices.
int hidInterfaceCount() {
  GUID hid;
  HidD_GetHidGuid(&hid);
  HDEVINFO set =
      SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  while (SetupDiEnumDeviceInterfaces(set, nullptr, &hid, static_cast<DWORD>(count), &data)) ++count;
  SetupDiDestroyDeviceInfoList(set);
  return count;
}

int listIndexOf(const std::string& serial) {
  const int count = enumdevices();
  for (int i = 0; i < count; ++i)
    if (serial == getserialnumber(i)) return i;
  return -1;
}

std::int32_t actualPosition(std::uint8_t motor) {
  std::uint8_t status = 0;
  std::int32_t x = 0x7FFFFFFF;
  return getxactual(motor, &status, &x, T) == SUCCESS ? x : 0x7FFFFFFF;
}

class SimulatorTest : public testing::Test {
 protected:
  void TearDown() override { closedevice(); }
  RunDirectory dir_;
};

TEST_F(SimulatorTest, ListedAfterWinesHidDevicesOpenedBySerialMovesAndReadsBack) {
  const std::string serial = serialFor("MOVE");
  SimulatorProcess sim(serial);
  ASSERT_TRUE(sim.ready()) << sim.rest();
  EXPECT_GT(hidInterfaceCount(), 0) << "Wine lists virtual HID devices of its own";

  ASSERT_EQ(enumdevices(), 1) << "only the simulated board is a board";
  EXPECT_EQ(std::string(getserialnumber(0)), serial);
  EXPECT_EQ(std::string(getvendorname(0)), "Kavrilo");
  EXPECT_EQ(std::string(getproductname(0)), "Kavrilo simulated stepper controller");
  EXPECT_EQ(std::string(getproductversion(0)), "V01.02");

  ASSERT_EQ(opendevicebyserial(serial.c_str()), SUCCESS);
  EXPECT_EQ(currentdeviceindex(), 0);
  std::uint8_t status = 0;
  ASSERT_EQ(setxtarget(1, 3000, &status, T), SUCCESS);
  std::int32_t x = 0;
  for (int i = 0; i < 200 && (x = actualPosition(1)) != 3000; ++i) Sleep(25);
  EXPECT_EQ(x, 3000);
  std::int32_t target = 0;
  ASSERT_EQ(getxtarget(1, &status, &target, T), SUCCESS);
  EXPECT_EQ(target, 3000);
  EXPECT_EQ(closedevice(), SUCCESS);
}

TEST_F(SimulatorTest, AnnouncesItselfAndKeepsItsEepromInTheRunDirectory) {
  const std::string serial = serialFor("FILES");
  {
    SimulatorProcess sim(serial);
    ASSERT_TRUE(sim.ready()) << sim.rest();
    EXPECT_TRUE(dir_.has(serial + ".info"));
    EXPECT_TRUE(dir_.has(serial + ".eeprom"));
    EXPECT_EQ(sim.pipePath().rfind("\\\\.\\pipe\\kavrilo-simulated-board.S-", 0), 0u)
        << sim.pipePath();
    // A second simulator of the same serial is refused, and the first one keeps serving.
    SimulatorProcess twin(serial);
    EXPECT_FALSE(twin.ready());
    EXPECT_EQ(twin.exitCode(), 1u) << twin.rest();
    EXPECT_NE(twin.rest().find("already running"), std::string::npos) << twin.rest();
    EXPECT_EQ(listIndexOf(serial), 0);

    // Saved to the board's EEPROM, kept in the file across a restart.
    ASSERT_EQ(opendevicebyserial(serial.c_str()), SUCCESS);
    std::uint8_t status = 0;
    ASSERT_EQ(setvmax(0, 1234, &status, T), SUCCESS);
    ASSERT_EQ(saveparamtoeep(0, T), SUCCESS);
    closedevice();
    sim.stop();
    EXPECT_EQ(sim.exitCode(), 0u) << sim.rest();
  }
  EXPECT_FALSE(dir_.has(serial + ".info")) << "a stopped simulator withdraws its announcement";
  EXPECT_TRUE(dir_.has(serial + ".eeprom"));
  EXPECT_EQ(enumdevices(), 0);

  SimulatorProcess again(serial);
  ASSERT_TRUE(again.ready()) << again.rest();
  ASSERT_EQ(enumdevices(), 1);
  ASSERT_EQ(opendevicebyserial(serial.c_str()), SUCCESS);
  ASSERT_EQ(initparamfromeep(T), SUCCESS);
  std::uint8_t status = 0;
  std::int16_t hz = 0;
  ASSERT_EQ(getvmax(0, &status, &hz, T), SUCCESS);
  EXPECT_NEAR(hz, 1234, 6);
}

// Announcements that do not hold together are not boards, whatever they name: a pipe outside the
// simulated boards' pipes (a file, another pipe), a pipe or a serial of another board, a file name
// that is no serial. Only the running simulator's own announcement is listed.
TEST_F(SimulatorTest, AnnouncementsThatDoNotHoldTogetherAreNotBoards) {
  const std::string serial = serialFor("REAL");
  SimulatorProcess sim(serial);
  ASSERT_TRUE(sim.ready()) << sim.rest();
  const std::string pipe = sim.pipePath();
  const std::string prefix = pipe.substr(0, pipe.size() - serial.size());
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string identity =
      "vendor_id=0x1209\nproduct_id=0x0001\nrelease=0x0102\nmanufacturer=M\nproduct=P\n";
  // clang-format off
  const struct { const char* file; std::string text; } planted[] = {
    {"F1.info",      identity + "serial=F1\npipe=" + std::string(windows) + "\\win.ini\n"},
    {"F2.info",      identity + "serial=F2\npipe=\\\\.\\pipe\\kavrilo-sim-F2\n"},
    {"F3.info",      identity + "serial=F3\npipe=" + pipe + "\n"},
    {"F4.info",      identity + "serial=F5\npipe=" + prefix + "F4\n"},
    {"F6.info",      identity + "serial=F6\n"},
    {"F 7.info",     identity + "serial=F 7\npipe=" + prefix + "F 7\n"},
    {"F8.info",      identity + "serial=F8\npipe=" + prefix + "..\\F8\n"},
  };
  // clang-format on
  for (const auto& p : planted) {
    HANDLE file = CreateFileA((dir_.path() + "\\" + p.file).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << p.file;
    DWORD written = 0;
    WriteFile(file, p.text.data(), static_cast<DWORD>(p.text.size()), &written, nullptr);
    CloseHandle(file);
  }
  ASSERT_EQ(enumdevices(), 1);
  EXPECT_EQ(std::string(getserialnumber(0)), serial);
}

// Who may open the pipe: its owner and the one entry of its DACL are this user. Wine keeps the
// descriptor as given but does not check it on opens (a pipe whose DACL names another user opens
// all the same), so a second user's refusal cannot be shown here; on Windows the DACL refuses
// everyone else, and PIPE_REJECT_REMOTE_CLIENTS (accepted by Wine, which has no remote clients)
// refuses other machines.
TEST_F(SimulatorTest, PipeBelongsToItsUserAlone) {
  SimulatorProcess sim(serialFor("DACL"));
  ASSERT_TRUE(sim.ready()) << sim.rest();
  HANDLE pipe =
      CreateFileA(sim.pipePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(pipe);

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE user[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  PSID me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;

  EXPECT_TRUE(EqualSid(owner, me));
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), me));
  LocalFree(descriptor);
}

// A pipe of a board's name that another user made (after that board's simulator was killed and
// left its announcement behind) is not the board: the library checks the pipe's owner and neither
// lists nor opens it. Wine lets a process name another owner for its pipe, which Windows allows
// only with the restore privilege; that stands in for the other user here.
TEST_F(SimulatorTest, APipeOfTheBoardsNameOwnedBySomeoneElseIsNotTheBoard) {
  const std::string serial = serialFor("SQUAT");
  std::string pipePath;
  {
    SimulatorProcess sim(serial);
    ASSERT_TRUE(sim.ready()) << sim.rest();
    pipePath = sim.pipePath();
    sim.kill();
  }
  ASSERT_TRUE(dir_.has(serial + ".info"));

  PSECURITY_DESCRIPTOR foreign = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "O:S-1-5-21-1-2-3-4D:(A;;GA;;;WD)", SDDL_REVISION_1, &foreign, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, foreign, FALSE};
  HANDLE squatter =
      CreateNamedPipeA(pipePath.c_str(), PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 4, 4096, 4096, 0, &attributes);
  LocalFree(foreign);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE) << GetLastError();
  HANDLE more =
      CreateNamedPipeA(pipePath.c_str(), PIPE_ACCESS_DUPLEX,
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 4, 4096, 4096, 0, nullptr);

  EXPECT_EQ(enumdevices(), 0);
  EXPECT_EQ(opendevicebyserial(serial.c_str()), ERR_NO_DEVICES_ATTACHED);
  CloseHandle(more);
  CloseHandle(squatter);
}

// A hidden top-level window that notes the client's message; the broadcasts reach top-level
// windows only.
class Receiver {
 public:
  explicit Receiver(UINT message) : message_(message) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &Receiver::procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KavriloSimulatorTestReceiver";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(WS_EX_TOOLWINDOW, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Receiver() { DestroyWindow(window_); }
  HWND window() const { return window_; }

  // Dispatches this thread's messages until `count` broadcasts have come or 5 s have passed.
  std::vector<Broadcast> await(std::size_t count) {
    seen_.clear();
    const ULONGLONG end = GetTickCount64() + 5000;
    while (seen_.size() < count && GetTickCount64() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    return seen_;
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Receiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && message == self->message_) self->seen_.emplace_back(wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
  }

  UINT message_;
  HWND window_ = nullptr;
  std::vector<Broadcast> seen_;
};

// A stopped simulator, and one that was killed (its announcement left behind): the open board
// then answers ERR_DEVICE_NOT_CONNECTED, the notification window broadcasts a removal, and the
// board is no longer listed. A simulator that starts is broadcast as an arrival.
TEST_F(SimulatorTest, ArrivalAndEndReachTheClientAsAHidDeviceChangeDoes) {
  const std::string name = "KavriloSimulatorTest" + std::to_string(GetCurrentProcessId());
  const UINT message = initusbmc(name.c_str());
  ASSERT_NE(message, 0u);
  Receiver receiver(message);
  ASSERT_NE(receiver.window(), nullptr) << "no window: is the prefix's graphics driver null?";
  const std::vector<Broadcast> arrival = {{0xE0, 0}, {0xE2, 0}};
  const std::vector<Broadcast> removal = {{0xE1, 0}, {0xE2, 0}};

  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "stopped");
    const std::string serial = serialFor(killed ? "KILL" : "STOP");
    SimulatorProcess sim(serial);
    ASSERT_TRUE(sim.ready()) << sim.rest();
    EXPECT_EQ(receiver.await(2), arrival);
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyserial(serial.c_str()), SUCCESS);
    std::uint8_t status = 0;
    ASSERT_EQ(setxtarget(0, 100, &status, T), SUCCESS);

    killed ? sim.kill() : sim.stop();
    EXPECT_EQ(receiver.await(2), removal);
    EXPECT_EQ(setxtarget(0, 200, &status, T), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(closedevice(), SUCCESS);
    EXPECT_EQ(dir_.has(serial + ".info"), killed);
    EXPECT_EQ(enumdevices(), 0) << "a board whose pipe is gone is not listed";
  }
  initusbmc(nullptr);
}

}  // namespace
