// A board for the transport tests: a fake device whose pipe is served by a PipeServer that
// reassembles each request message from its output reports and answers it by a script, plus
// the device exports of Kavrilo.dll resolved once.
#pragma once

#include "common/crt_old_names.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/kavrilo_loader.h"
#include "doubles/fake_devices.h"
#include "simhost/input_monitor.h"
#include "simhost/pipe_server.h"

namespace kav::test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kReportSize = 65;
constexpr std::size_t kChunk = 60;

// A fake device of the controller on a pipe of this process's own.
inline FakeDevice boardDevice(const std::string& name) {
  FakeDevice d;
  d.pipe = "kavrilo-transport-" + std::to_string(GetCurrentProcessId()) + "-" + name;
  d.serial = std::wstring(name.begin(), name.end());
  return d;
}

// One input report: `length` bytes of `message` from `offset`, with the last-chunk flag.
inline Bytes inputReport(const Bytes& message, std::size_t offset, std::size_t length, bool last) {
  Bytes report(kReportSize, 0);
  report[1] = last ? 1 : 0;
  report[2] = static_cast<std::uint8_t>(length);
  report[3] = static_cast<std::uint8_t>(offset & 0xFF);
  report[4] = static_cast<std::uint8_t>(offset >> 8);
  std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(offset), length, report.begin() + 5);
  return report;
}

// A reply as a board sends it: 60-byte chunks in order, the last one flagged.
inline std::vector<Bytes> replyReports(const Bytes& reply) {
  std::vector<Bytes> reports;
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(kChunk, reply.size() - offset);
    reports.push_back(inputReport(reply, offset, length, offset + length == reply.size()));
    offset += length;
  } while (offset < reply.size());
  return reports;
}

// What the board sends for one request: input reports, `delayMs` after the request came.
struct Answer {
  std::vector<Bytes> reports;
  DWORD delayMs = 0;
};

class ScriptedBoard {
 public:
  using Script = std::function<Answer(const Bytes& request)>;

  explicit ScriptedBoard(FakeDevice device, Script script = silent(),
                         DWORD openMode = PIPE_ACCESS_DUPLEX)
      : device_(std::move(device)), script_(std::move(script)) {
    PipeServerOptions options;
    options.pipe = device_.pipe;
    options.openMode = openMode;
    server_ = std::make_unique<PipeServer>(
        options, [this](PipeServer& s, std::uint64_t session, const std::uint8_t* data,
                        std::size_t size) { take(s, session, Bytes(data, data + size)); });
  }

  // A board that never answers.
  static Script silent() {
    return [](const Bytes&) { return Answer{}; };
  }
  // A board that answers every request with `reply`.
  static Script answering(Bytes reply) {
    return [reply](const Bytes&) { return Answer{replyReports(reply)}; };
  }

  const FakeDevice& device() const { return device_; }
  PipeServer& server() { return *server_; }

  std::vector<Bytes> reports() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
  }
  std::vector<Bytes> requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
  }
  // The pipe session (one per open handle) that wrote each report.
  std::vector<std::uint64_t> reportSessions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sessions_;
  }

 private:
  void take(PipeServer& server, std::uint64_t session, Bytes report) {
    Answer answer;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      reports_.push_back(report);
      sessions_.push_back(session);
      if (report.size() != kReportSize || report[2] > kChunk) return;
      const std::size_t offset = report[3] | std::size_t{report[4]} << 8;
      if (partial_.size() < offset + report[2]) partial_.resize(offset + report[2]);
      std::copy_n(report.begin() + 5, report[2],
                  partial_.begin() + static_cast<std::ptrdiff_t>(offset));
      if (report[1] == 0) return;
      requests_.push_back(partial_);
      answer = script_(partial_);
      partial_.clear();
    }
    for (Bytes& r : answer.reports) server.broadcast(std::move(r), answer.delayMs);
  }

  FakeDevice device_;
  Script script_;
  mutable std::mutex mutex_;
  std::vector<Bytes> reports_;
  std::vector<Bytes> requests_;
  std::vector<std::uint64_t> sessions_;
  Bytes partial_;
  std::unique_ptr<PipeServer> server_;  // last: its thread stops before the rest goes
};

// The device exports of a loaded Kavrilo.dll.
struct DeviceExports {
  explicit DeviceExports(const KavriloLibrary& dll)
      : enumdevices(KAVRILO_EXPORT_OF(dll, enumdevices)),
        getproductversion(KAVRILO_EXPORT_OF(dll, getproductversion)),
        getvendorname(KAVRILO_EXPORT_OF(dll, getvendorname)),
        getproductname(KAVRILO_EXPORT_OF(dll, getproductname)),
        getserialnumber(KAVRILO_EXPORT_OF(dll, getserialnumber)),
        opendevicebyindex(KAVRILO_EXPORT_OF(dll, opendevicebyindex)),
        opendevicebyserial(KAVRILO_EXPORT_OF(dll, opendevicebyserial)),
        closedevice(KAVRILO_EXPORT_OF(dll, closedevice)),
        currentdeviceindex(KAVRILO_EXPORT_OF(dll, currentdeviceindex)) {}

  decltype(&::enumdevices) enumdevices;
  decltype(&::getproductversion) getproductversion;
  decltype(&::getvendorname) getvendorname;
  decltype(&::getproductname) getproductname;
  decltype(&::getserialnumber) getserialnumber;
  decltype(&::opendevicebyindex) opendevicebyindex;
  decltype(&::opendevicebyserial) opendevicebyserial;
  decltype(&::closedevice) closedevice;
  decltype(&::currentdeviceindex) currentdeviceindex;
};

// The number of open handles of this process, leaving out the server ends of the boards' pipes,
// which the test's own pipe servers open and close as they please. Wine's GetProcessHandleCount
// gives 0, so the handle values are probed instead: they are small multiples of 4.
inline DWORD handleCount() {
  DWORD count = 0;
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) continue;
    DWORD pipeFlags = 0;
    if (GetNamedPipeInfo(handle, &pipeFlags, nullptr, nullptr, nullptr) &&
        (pipeFlags & PIPE_SERVER_END) != 0)
      continue;
    ++count;
  }
  return count;
}

// Unplugs the board and returns once its path no longer opens (the server drops its sessions
// and stops listening on its own thread).
inline bool unplug(ScriptedBoard& board) {
  board.server().unplug();
  for (int tries = 0; tries < 500; ++tries) {
    HANDLE probe = CreateFileA(board.device().path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return board.server().waitForNoSessions(5000);
    CloseHandle(probe);
    Sleep(10);
  }
  return false;
}

inline bool eventExists(const std::string& name) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return false;
  CloseHandle(event);
  return true;
}

}  // namespace kav::test
