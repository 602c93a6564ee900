// Keeps the test prefix's desktop open for a whole test run (started by wine_prefix.sh start,
// ended with the prefix's wineserver).
//
// Wine starts the desktop process (explorer.exe /desktop) when the first program needs a desktop,
// hands it that program's standard error, and closes the desktop a second after its last user
// has gone. Started by a test program, it would hold the test's output pipe, and ctest would wait
// for it as long as any other test used the desktop. With this process as a user for the whole
// run, the desktop starts here, with the prefix log as its output, and never closes in between.
//
//   desktop_keeper.exe           starts the holder and returns once it holds the desktop
//   desktop_keeper.exe EVENT     the holder: joins the desktop, signals EVENT, waits forever
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kReadyWaitMs = 60000;

int hold(const char* readyName) {
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName);
  if (ready == nullptr || GetDesktopWindow() == nullptr) return 1;
  SetEvent(ready);
  CloseHandle(ready);
  Sleep(INFINITE);
  return 0;
}

int startHolder() {
  const std::string readyName = "kavtest-desktop-keeper-" + std::to_string(GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
  char program[MAX_PATH];
  if (ready == nullptr || GetModuleFileNameA(nullptr, program, MAX_PATH) == 0) return 1;
  std::string command = "\"" + std::string(program) + "\" " + readyName;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &info)) {
    std::fprintf(stderr, "desktop keeper: cannot start its holder, error %lu\n", GetLastError());
    CloseHandle(ready);
    return 1;
  }
  HANDLE either[] = {ready, info.hProcess};
  const bool held = WaitForMultipleObjects(2, either, FALSE, kReadyWaitMs) == WAIT_OBJECT_0;
  if (!held) std::fprintf(stderr, "desktop keeper: the holder did not join the desktop\n");
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  CloseHandle(ready);
  return held ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return argc == 2 ? hold(argv[1]) : startHolder(); }
