// Another process that a test starts and steers through named events: started from a command
// line (in a working directory of its own if given), waited for, and asked for its exit code.
// Destroying it waits for the process to end (a test sets its release event first) and closes
// the handle. Declare the events before the process, so that they outlive its wait.
#pragma once

#include <windows.h>

#include <string>

namespace kav::test {

// A named manual-reset event, not signalled at first, that a child opens by its name.
class NamedEvent {
 public:
  explicit NamedEvent(const std::string& name) : event_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
  ~NamedEvent() {
    if (event_ != nullptr) CloseHandle(event_);
  }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  HANDLE handle() const { return event_; }
  void set() const { SetEvent(event_); }

 private:
  HANDLE event_;
};

class ChildProcess {
 public:
  static constexpr DWORD kWaitMs = 30000;

  explicit ChildProcess(std::string command, const char* directory = nullptr) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
  }
  ~ChildProcess() {
    if (process_ != nullptr) {
      WaitForSingleObject(process_, kWaitMs);
      CloseHandle(process_);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  // True once `event` is signalled; false if the process ended first or never started.
  bool reached(HANDLE event) const {
    if (process_ == nullptr) return false;
    HANDLE either[] = {event, process_};
    return WaitForMultipleObjects(2, either, FALSE, kWaitMs) == WAIT_OBJECT_0;
  }
  bool endsWithin(DWORD ms) const { return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }
  // Ends it at once, as a crash would, and waits until it is gone.
  void terminate(UINT exitCode) const {
    TerminateProcess(process_, exitCode);
    WaitForSingleObject(process_, kWaitMs);
  }
  // Its exit code once it has ended (STILL_ACTIVE if it does not end within the wait).
  DWORD exitCode() const {
    WaitForSingleObject(process_, kWaitMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
};

}  // namespace kav::test
