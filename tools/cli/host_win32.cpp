// The Windows side of the tool's host: the console control handler, the console, and running
// gnuplot. On Windows there is no board node to lack rights to, and no readable watch descriptor:
// the board watch (board_watch.cpp) waits without one.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "failure.h"
#include "host.h"

namespace kavcli::host {

namespace {

// The console event that asked the tool to stop (CTRL_C_EVENT is 0, hence the offset); 0 while
// none came. The handler runs on a thread of its own, which the system starts for it.
std::atomic<int> interruptEvent{0};
HANDLE interruptSignalled = nullptr;  // manual reset: set once, by the handler

// What 128 + the POSIX signal number would be: 130 for Ctrl-C and Ctrl-Break, 143 for the
// console's closing and the session's end.
constexpr int kInterruptExit = 130;
constexpr int kTerminateExit = 143;

BOOL WINAPI onConsoleControl(DWORD event) {
  // A second Ctrl-C ends the tool even if the board no longer answers the stop.
  if (interruptEvent.load() != 0) return FALSE;
  interruptEvent.store(static_cast<int>(event) + 1);
  SetEvent(interruptSignalled);
  return TRUE;
}

std::string lastErrorText() {
  char text[256] = {};
  const DWORD error = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     text, sizeof text, nullptr) == 0)
    return "error " + std::to_string(error);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle_(h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// gnuplot.exe's full path from the directories of PATH; empty when it is in none.
std::string gnuplotOnPath() {
  char found[MAX_PATH];
  const DWORD length = SearchPathA(nullptr, "gnuplot.exe", nullptr, sizeof found, found, nullptr);
  return length == 0 || length >= sizeof found ? std::string() : std::string(found, length);
}

struct ScriptFeed {
  HANDLE pipe;
  const std::string* script;
};

// Writes the script to gnuplot's input and closes it.
DWORD WINAPI feedScript(void* argument) {
  auto* feed = static_cast<ScriptFeed*>(argument);
  const std::string& script = *feed->script;
  std::size_t written = 0;
  while (written < script.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(script.size() - written, 65536));
    if (!WriteFile(feed->pipe, script.data() + written, chunk, &n, nullptr)) break;
    written += n;
  }
  CloseHandle(feed->pipe);
  return 0;
}

}  // namespace

void installInterruptHandler() {
  interruptSignalled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  // The tool writes UTF-8, and redraws its live views with the terminal's escape sequences,
  // which a Windows console shows only when asked to.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool interrupted() { return interruptEvent.load() != 0; }

int interruptedExitCode() {
  const int event = interruptEvent.load() - 1;
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event < 0 ? kInterruptExit
                                                                         : kTerminateExit;
}

bool stdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
}

int terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) &&
      info.srWindow.Right >= info.srWindow.Left)
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

bool pause(std::chrono::milliseconds period) {
  if (interrupted()) return true;
  const auto ms = period.count() < 0 ? 0 : period.count();
  const DWORD wait = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
  if (interruptSignalled != nullptr)
    WaitForSingleObject(interruptSignalled, wait);
  else
    Sleep(wait);
  return interrupted();
}

// No descriptor to wait on here: the board watch has none on Windows.
bool waitReadable(int, std::chrono::milliseconds period) {
  pause(period);
  return false;
}

bool accessDenied(const std::string&) { return false; }

std::string runGnuplot(const std::string& script) {
  const std::string program = gnuplotOnPath();
  if (program.empty())
    throw Failure(kExitCommandFailed,
                  std::string("gnuplot not found on PATH: ") + gnuplotInstallHint());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OwnedHandle childIn, toChild, fromChild, childOut;
  if (!CreatePipe(childIn.out(), toChild.out(), &inherit, 0) ||
      !CreatePipe(fromChild.out(), childOut.out(), &inherit, 0))
    throw Failure(kExitCommandFailed, "cannot start gnuplot: " + lastErrorText());
  SetHandleInformation(toChild.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromChild.get(), HANDLE_FLAG_INHERIT, 0);
  OwnedHandle nul(CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn.get();
  startup.hStdOutput = childOut.get();
  startup.hStdError = nul.get();
  std::string command = "\"" + program + "\"";
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info))
    throw Failure(kExitCommandFailed, "cannot start gnuplot: " + lastErrorText());
  OwnedHandle process(info.hProcess);
  CloseHandle(info.hThread);
  childIn.reset();
  childOut.reset();
  // The script goes on a thread of its own, so that neither side blocks the other on a full pipe.
  ScriptFeed feed{toChild.get(), &script};
  HANDLE writer = CreateThread(nullptr, 0, feedScript, &feed, 0, nullptr);
  if (writer == nullptr) {
    TerminateProcess(process.get(), 1);
    throw Failure(kExitCommandFailed, "cannot start gnuplot: " + lastErrorText());
  }
  *toChild.out() = nullptr;  // the writer closes it
  std::string png;
  char buffer[16384];
  DWORD read = 0;
  while (ReadFile(fromChild.get(), buffer, sizeof buffer, &read, nullptr) && read != 0)
    png.append(buffer, read);
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.get(), &exitCode);
  if (exitCode != 0 || png.empty())
    throw Failure(kExitCommandFailed,
                  "gnuplot could not draw the chart (does it have the pngcairo terminal?)");
  return png;
}

const char* gnuplotInstallHint() {
  return "install gnuplot for Windows and add the directory of gnuplot.exe to PATH";
}

bool programOnPath(const std::string& name) {
  char found[MAX_PATH];
  return SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr) != 0;
}

void requireWritable(const std::string& path) {
  // Opened without truncating, so an existing file keeps its contents; one made here goes again.
  const bool existed = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw Failure(kExitUsage, "cannot write " + path + ": " + lastErrorText());
  CloseHandle(file);
  if (!existed) DeleteFileA(path.c_str());
}

void readInPieces(const std::string& path, const std::function<void(std::string_view)>& consume) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  OwnedHandle opened;
  if (!standardInput) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      throw Failure(kExitUsage, "cannot read " + name + ": it is a directory");
    *opened.out() = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened.get() == INVALID_HANDLE_VALUE)
      throw Failure(kExitUsage, "cannot read " + path + ": " + lastErrorText());
  }
  const HANDLE input = standardInput ? GetStdHandle(STD_INPUT_HANDLE) : opened.get();
  char piece[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, piece, sizeof piece, &got, nullptr)) {
      // A pipe whose writer has closed it has ended, as a file has at its end.
      if (GetLastError() == ERROR_BROKEN_PIPE) return;
      throw Failure(kExitCommandFailed, "reading " + name + " failed: " + lastErrorText());
    }
    if (got == 0) return;
    consume(std::string_view(piece, got));
    if (interrupted()) throw interruptedFailure("interrupted while reading " + name);
  }
}

std::string programName(int pid) {
  OwnedHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (process.get() == nullptr) return {};
  char image[MAX_PATH];
  DWORD length = sizeof image;
  if (!QueryFullProcessImageNameA(process.get(), 0, image, &length)) return {};
  const std::string path(image, length);
  return path.substr(path.find_last_of("\\/") + 1);
}

// Kavrilo.dll tells no device path (getboardsource is Linux-only), so there is none to look at.
std::string deviceAppearance(const std::string&) { return {}; }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw Failure(kExitCommandFailed, "cannot write " + path);
}

}  // namespace kavcli::host
