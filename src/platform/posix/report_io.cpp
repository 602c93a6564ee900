#include "platform/posix/report_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>

#include "platform/posix/device_source.h"
#include "platform/short_wait.h"

namespace kav::platform::posix {
namespace {

// More reports than any input queue holds (hidraw keeps 64, a socket a few hundred).
constexpr int kFlushBound = 4096;

bool isGoneError(int error) {
  return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ENODEV ||
         error == ESHUTDOWN || error == EIO;
}

// Locks the device's input, which its other user holds only for one non-blocking call.
std::unique_lock<std::mutex> lockInput(Device& device) { return lockSoon(device.inputLock); }

// A read completes as soon as a report is there: one already queued is taken without a poll
// first (the reports of a long reply come in a burst). A report taken before a flush of the
// input queue that came after it counts as flushed: result() shows it as a read of 0 bytes, so
// that the caller, which asks for the result under the same lock as the flush is made under,
// never sees a report from before the flush as one from after it.
class PosixReportReader final : public ReportReader {
 public:
  explicit PosixReportReader(Device& device) : device_(device) {}

  bool start(std::uint8_t* buffer, std::uint32_t length) override {
    if (!device_.canRead || !device_.fd || device_.gone) return false;
    buffer_ = buffer;
    length_ = length;
    pending_ = true;
    cancelled_ = false;
    return true;
  }

  SleepResult sleep(std::uint32_t milliseconds) override {
    if (pending_ && cancelled_) return complete(false, 0);
    if (pending_ && tryReceive()) return SleepResult::Completed;
    ThreadControl* self = currentThreadControl();
    pollfd fds[2] = {};
    nfds_t count = 0;
    int deviceIndex = -1;
    int wakeIndex = -1;
    if (pending_) {
      deviceIndex = static_cast<int>(count);
      fds[count++] = pollfd{device_.fd.get(), POLLIN, 0};
    }
    if (self) {
      wakeIndex = static_cast<int>(count);
      fds[count++] = pollfd{self->wake.get(), POLLIN, 0};
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int ready = ::poll(fds, count, static_cast<int>(std::max<long long>(0, left.count())));
      if (ready < 0) return errno == EINTR ? SleepResult::Alerted : SleepResult::Elapsed;
      if (ready == 0) return SleepResult::Elapsed;
      if (deviceIndex >= 0 && fds[deviceIndex].revents != 0) {
        if (tryReceive()) return SleepResult::Completed;
        continue;  // a flush took it
      }
      if (wakeIndex >= 0 && fds[wakeIndex].revents != 0) {
        std::uint64_t wakeUps = 0;
        if (::read(self->wake.get(), &wakeUps, sizeof wakeUps) < 0 && errno == EAGAIN) continue;
        return SleepResult::Alerted;
      }
    }
  }

  bool result(std::uint32_t& bytesRead) override {
    bytesRead = flushesAtRead_ == device_.flushes.load() ? bytesRead_ : 0;
    return succeeded_;
  }

  // Nothing is in flight in the kernel between polls; the read ends at the next sleep.
  bool cancel() override {
    cancelled_ = pending_;
    return true;
  }

  bool pending() const override { return pending_; }

  std::chrono::steady_clock::time_point completedAt() const override { return completedAt_; }

  bool deviceGone() const override { return device_.gone; }

 private:
  // Takes the next queued report, if there is one: true once the read has completed (with the
  // report, or with a failure when the device has gone).
  bool tryReceive() {
    const std::unique_lock<std::mutex> input = lockInput(device_);
    for (;;) {
      const ssize_t n = device_.source->receive(device_, buffer_, length_);
      if (n > 0) {
        complete(true, static_cast<std::uint32_t>(n));
        flushesAtRead_ = device_.flushes.load();
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return false;
      if (n == 0 && !device_.source->hungUp(device_)) continue;  // an empty packet: no report
      device_.gone = true;  // end of the stream, or the device went away
      complete(false, 0);
      return true;
    }
  }

  SleepResult complete(bool succeeded, std::uint32_t bytesRead) {
    completedAt_ = std::chrono::steady_clock::now();
    pending_ = false;
    cancelled_ = false;
    succeeded_ = succeeded;
    bytesRead_ = bytesRead;
    return SleepResult::Completed;
  }

  Device& device_;
  std::uint8_t* buffer_ = nullptr;
  std::uint32_t length_ = 0;
  bool pending_ = false;
  bool cancelled_ = false;
  bool succeeded_ = false;
  std::uint32_t bytesRead_ = 0;
  std::uint64_t flushesAtRead_ = 0;
  std::chrono::steady_clock::time_point completedAt_{};
};

}  // namespace

WriteOutcome writeReport(Device& device, const std::uint8_t* report, std::uint32_t length,
                         std::uint32_t timeoutMs) {
  if (!device.canWrite || !device.fd) return {WriteResult::StartFailed, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const ssize_t n = device.source->send(device, report, length);
    if (n >= 0) return {WriteResult::Written, static_cast<std::uint32_t>(n)};
    if (isGoneError(errno)) return {WriteResult::DeviceNotConnected, 0};
    // A hidraw write blocks in the USB core whatever O_NONBLOCK says, until the kernel's own
    // time-out (5 s for an interrupt transfer) fails it with ETIMEDOUT.
    if (errno == ETIMEDOUT) return {WriteResult::TimedOut, 0};
    if (errno != EAGAIN && errno != EINTR) return {WriteResult::StartFailed, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {WriteResult::TimedOut, 0};
    pollfd fd{device.fd.get(), POLLOUT, 0};
    // Timeouts reach 2^32 - 1 ms, more than poll's int holds.
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready == 0) return {WriteResult::TimedOut, 0};
    if (ready > 0 && (fd.revents & (POLLERR | POLLHUP)) != 0 && (fd.revents & POLLOUT) == 0)
      return {WriteResult::DeviceNotConnected, 0};
  }
}

bool flushInput(Device& device) {
  if (!device.canRead || !device.fd) return false;
  const std::unique_lock<std::mutex> input = lockInput(device);
  ++device.flushes;
  // Reads until the queue is empty. An empty packet on a socket is no report and ends nothing;
  // a board that keeps sending cannot hold the request back beyond the bound.
  for (int i = 0; i < kFlushBound; ++i) {
    const ssize_t n = device.source->discard(device);
    if (n == 0 && !device.source->hungUp(device)) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ++device.flushedReports;
  }
  return true;
}

std::unique_ptr<ReportReader> makeReportReader(Device& device) {
  return std::make_unique<PosixReportReader>(device);
}

}  // namespace kav::platform::posix
