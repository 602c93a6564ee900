// What a board on a named pipe sends, seen from a session of the test's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kav::test {

// A session of the test's own on the board's pipe. The board sends every input report to each
// session in the order they opened, so once one opened after the library's has seen a report,
// the library's read handle has it too.
class InputMonitor {
 public:
  static constexpr DWORD kReportLength = 65;  // an input report with its report-ID byte

  explicit InputMonitor(const std::string& path)
      : pipe_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)),
        done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~InputMonitor() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (done_ != nullptr) CloseHandle(done_);
  }
  InputMonitor(const InputMonitor&) = delete;
  InputMonitor& operator=(const InputMonitor&) = delete;

  bool opened() const { return pipe_ != INVALID_HANDLE_VALUE && done_ != nullptr; }

  // The next input report the board sends, waited for up to `timeoutMs`; empty if none came.
  std::vector<std::uint8_t> next(DWORD timeoutMs = 5000) {
    std::vector<std::uint8_t> report(kReportLength);
    OVERLAPPED overlapped{};
    overlapped.hEvent = done_;
    DWORD bytes = 0;
    if (!ReadFile(pipe_, report.data(), kReportLength, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
      return {};
    if (WaitForSingleObject(done_, timeoutMs) != WAIT_OBJECT_0) CancelIo(pipe_);
    if (!GetOverlappedResult(pipe_, &overlapped, &bytes, TRUE)) return {};
    report.resize(bytes);
    return report;
  }

 private:
  HANDLE pipe_;
  HANDLE done_;
};

}  // namespace kav::test
