// The board's pipe opened as the library opens it, with no library code in between: a write
// handle and a read handle, both overlapped, reports written with WriteFileEx and read with
// ReadFileEx, each completing through a completion routine in an alertable SleepEx. One exchange
// keeps a read waiting from before its first report until the reply's last report is in, as the
// library's reader does. This is the floor that an exchange through the library is measured
// against.
#pragma once

#include <windows.h>

extern "C" {
#include <hidsdi.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace kav::test {

class RawLink {
 public:
  static constexpr DWORD kReportLength = 65;
  static constexpr std::size_t kChunk = 60;

  explicit RawLink(const std::string& path)
      : write_(open(path, GENERIC_WRITE)), read_(open(path, GENERIC_READ)) {}
  ~RawLink() {
    if (write_ != INVALID_HANDLE_VALUE) CloseHandle(write_);
    if (read_ != INVALID_HANDLE_VALUE) CloseHandle(read_);
  }
  RawLink(const RawLink&) = delete;
  RawLink& operator=(const RawLink&) = delete;

  // HidD_FlushQueue on the read handle.
  bool flush() { return HidD_FlushQueue(read_) != FALSE; }

  bool isOpen() const { return write_ != INVALID_HANDLE_VALUE && read_ != INVALID_HANDLE_VALUE; }

  // Sends `message` in its reports and takes the reply's reports; false if any I/O failed.
  bool exchange(const std::vector<std::uint8_t>& message) {
    Transfer in;
    if (!startRead(in)) return false;
    const std::size_t reports = message.empty() ? 1 : (message.size() + kChunk - 1) / kChunk;
    bool ok = true;
    for (std::size_t k = 0; k < reports && ok; ++k) {
      std::uint8_t report[kReportLength] = {};
      const std::size_t offset = k * kChunk;
      const std::size_t length =
          message.size() - offset < kChunk ? message.size() - offset : kChunk;
      report[1] = k + 1 == reports ? 1 : 0;
      report[2] = static_cast<std::uint8_t>(length);
      report[3] = static_cast<std::uint8_t>(offset);
      report[4] = static_cast<std::uint8_t>(offset >> 8);
      for (std::size_t i = 0; i < length; ++i) report[5 + i] = message[offset + i];
      Transfer out;
      ok = WriteFileEx(write_, report, kReportLength, &out.overlapped, done) != FALSE;
      while (ok && !out.done) SleepEx(INFINITE, TRUE);
      ok = ok && out.error == ERROR_SUCCESS && out.bytes == kReportLength;
    }
    if (!ok) {
      CancelIo(read_);
      while (!in.done) SleepEx(INFINITE, TRUE);
      return false;
    }
    // The reply's reports: each read that completes with a report short of the last is followed
    // by the next one.
    for (;;) {
      while (!in.done) SleepEx(INFINITE, TRUE);
      if (in.error != ERROR_SUCCESS || in.bytes != kReportLength) return false;
      if (input_[1] != 0) return true;
      if (!startRead(in)) return false;
    }
  }

 private:
  struct Transfer {
    OVERLAPPED overlapped{};  // first: the completion routine is handed its address
    bool done = false;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
  };

  static HANDLE open(const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  }
  static VOID CALLBACK done(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
    auto* transfer = reinterpret_cast<Transfer*>(overlapped);
    transfer->error = error;
    transfer->bytes = bytes;
    transfer->done = true;
  }
  bool startRead(Transfer& in) {
    in = Transfer{};
    return ReadFileEx(read_, input_, kReportLength, &in.overlapped, done) != FALSE;
  }

  HANDLE write_;
  HANDLE read_;
  std::uint8_t input_[kReportLength] = {};
};

}  // namespace kav::test
