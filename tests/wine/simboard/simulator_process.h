// kavrilo-sim.exe as a child of a test program, announcing its board in a private run-time
// directory: started with its standard input and output on pipes, ready once it has printed its
// board line, stopped as Ctrl-C stops it (--stdin-stops: the end of its input) or killed.
//
//   kav::test::RunDirectory dir;                                   // sets KAVRILO_SIM_DIR too
//   kav::test::SimulatorProcess sim("W1");                          // "kavrilo-sim.exe -s W1 ..."
//   ASSERT_TRUE(sim.ready()) << sim.output();
//   ... enumdevices(), opendevicebyserial("W1") ...
//   sim.stop();                                                     // or sim.kill()
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace kav::test {

// A fresh directory under the temporary directory, named in KAVRILO_SIM_DIR for this process and
// its children while it lives; removed with its files at the end.
class RunDirectory {
 public:
  RunDirectory() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    path_ = std::string(base) + "kavrilo-sim-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    CreateDirectoryA(path_.c_str(), nullptr);
    SetEnvironmentVariableA("KAVRILO_SIM_DIR", path_.c_str());
  }
  ~RunDirectory() {
    SetEnvironmentVariableA("KAVRILO_SIM_DIR", nullptr);
    for (const std::string& name : files()) DeleteFileA((path_ + "\\" + name).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  const std::string& path() const { return path_; }
  bool has(const std::string& name) const {
    return GetFileAttributesA((path_ + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
  }

 private:
  std::string path_;
};

// A program run to its end with its output (standard output and error) collected.
struct ProgramRun {
  DWORD exitCode = STILL_ACTIVE;
  std::string output;
};

// Runs `command`; with `onStarted` set, calls it with the running process's id and its first
// output once the program has printed something (for a test that then interrupts it).
template <class OnStarted>
ProgramRun runProgram(std::string command, DWORD creationFlags, OnStarted onStarted) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = nullptr;
  HANDLE childOut = nullptr;
  if (!CreatePipe(&output, &childOut, &inherit, 0)) return run;
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = childOut;
  startup.hStdError = childOut;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      creationFlags, nullptr, nullptr, &startup, &info);
  CloseHandle(childOut);
  if (started) {
    char buffer[1024];
    DWORD read = 0;
    bool told = false;
    while (ReadFile(output, buffer, sizeof buffer, &read, nullptr) && read != 0) {
      run.output.append(buffer, read);
      if (!told) {
        told = true;
        onStarted(info.dwProcessId, run.output);
      }
    }
    WaitForSingleObject(info.hProcess, 60000);
    GetExitCodeProcess(info.hProcess, &run.exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  CloseHandle(output);
  return run;
}

inline ProgramRun runProgram(std::string command) {
  return runProgram(std::move(command), 0, [](DWORD, const std::string&) {});
}

class SimulatorProcess {
 public:
  static constexpr DWORD kWaitMs = 20000;

  explicit SimulatorProcess(const std::string& serial, const std::string& extra = "") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    if (!CreatePipe(&childIn, &input_, &inherit, 0)) return;
    if (!CreatePipe(&output_, &childOut, &inherit, 0)) return;
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childOut;
    std::string command = "kavrilo-sim.exe --stdin-stops -s " + serial + " " + extra;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    CloseHandle(childIn);
    CloseHandle(childOut);
  }
  ~SimulatorProcess() {
    stop();
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, kWaitMs) != WAIT_OBJECT_0) TerminateProcess(process_, 9);
      CloseHandle(process_);
    }
    if (output_ != nullptr) CloseHandle(output_);
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // True once the simulator has printed its board line ("kavrilo-sim: board S at PIPE"); false if
  // it ended first.
  bool ready() {
    while (outputText_.find('\n') == std::string::npos) {
      char buffer[256];
      DWORD read = 0;
      if (!ReadFile(output_, buffer, sizeof buffer, &read, nullptr) || read == 0) return false;
      outputText_.append(buffer, read);
    }
    return outputText_.rfind("kavrilo-sim: board ", 0) == 0;
  }
  // What it printed so far.
  const std::string& output() const { return outputText_; }
  // The pipe its board line names.
  std::string pipePath() const {
    const std::size_t at = outputText_.find(" at ");
    const std::size_t end = outputText_.find_first_of("\r\n", at);
    return at == std::string::npos ? std::string() : outputText_.substr(at + 4, end - at - 4);
  }

  // Ends it as Ctrl-C does (it withdraws its announcement) and waits for its end.
  void stop() {
    if (input_ != nullptr) {
      CloseHandle(input_);
      input_ = nullptr;
    }
    if (process_ != nullptr) WaitForSingleObject(process_, kWaitMs);
  }
  // Ends it at once, as a crash would: its announcement stays behind.
  void kill() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, kWaitMs);
  }
  DWORD exitCode() const {
    DWORD code = STILL_ACTIVE;
    if (process_ != nullptr) {
      WaitForSingleObject(process_, kWaitMs);
      GetExitCodeProcess(process_, &code);
    }
    return code;
  }
  // Reads what is left of its output (after it ended).
  std::string rest() {
    char buffer[1024];
    DWORD read = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &read, nullptr) && read != 0)
      outputText_.append(buffer, read);
    return outputText_;
  }

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  std::string outputText_;
};

}  // namespace kav::test
