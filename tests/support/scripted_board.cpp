/*
 * Plays a board on a Unix sequenced-packet socket, described by an info file beside it. One thread
 * accepts connections, joins incoming reports into requests and sends the script's answer to every
 * open session. Tests change the script, send unasked reports or wait for progress from their own
 * thread; one mutex guards the shared state, and a condition variable announces new requests and
 * sent reports.
 */
#include "scripted_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace kav::test {

// Each framed report is zero-padded or cut to `reportLength`, which lets a test produce reports of
// the wrong size.
Reports replyReports(const Bytes& message, std::size_t reportLength) {
  Reports out;
  for (const transport::Report& r :
       transport::frameMessage(message.data(), static_cast<std::uint32_t>(message.size()))) {
    Bytes b(reportLength, 0);
    std::memcpy(b.data(), r.data(), std::min(reportLength, r.size()));
    out.push_back(b);
  }
  return out;
}

void writeBoardInfo(const TemporaryRunDirectory& dir, const BoardFacts& f) {
  // Written under a temporary name and renamed once the stream is closed, so a search of the
  // directory never finds a half-written info file.
  const std::string tmp = dir.path() + "/" + f.serial + ".info.tmp";
  {
    std::ofstream out(tmp);
    out << "vendor_id=" << f.vendorId << "\nproduct_id=" << f.productId << "\nrelease=" << f.release
        << "\nmanufacturer=" << f.manufacturer << "\nproduct=" << f.product
        << "\nserial=" << f.serial << "\nlanguage_ids=" << f.languageIds
        << "\ninput_report_length=" << f.inputReportLength << "\n";
  }
  std::rename(tmp.c_str(), (dir.path() + "/" + f.serial + ".info").c_str());
}

ScriptedBoard::ScriptedBoard(const TemporaryRunDirectory& dir, BoardFacts facts, Script script)
    : socketPath_(dir.path() + "/" + facts.serial + ".board"),
      infoPath_(dir.path() + "/" + facts.serial + ".info"),
      script_(std::move(script)) {
  if (!script_) script_ = [](const Bytes& request) { return replyReports(request); };
  writeBoardInfo(dir, facts);
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure is zeroed and one byte is held back, so the path stays terminated.
  std::strncpy(address.sun_path, socketPath_.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0)
    throw std::runtime_error("bind");
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  thread_ = std::thread([this] { serve(); });
}

ScriptedBoard::~ScriptedBoard() {
  // The flag comes before the pipe write that ends the poll, and the join before vanish() and the
  // closing of the pipe, because the thread still uses those descriptors.
  stop_ = true;
  if (::write(wake_[1], "x", 1) < 0) {
  }
  thread_.join();
  vanish();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void ScriptedBoard::setScript(Script script) {
  const std::lock_guard<std::mutex> guard(lock_);
  script_ = std::move(script);
}

void ScriptedBoard::send(const Reports& reports) {
  const std::lock_guard<std::mutex> guard(lock_);
  broadcast(reports);
}

// Needs lock_ held: send() takes it, and serve() already has it. The count grows by the number of
// reports, not by report and session.
void ScriptedBoard::broadcast(const Reports& reports) {
  for (const Bytes& report : reports)
    for (int s : sessions_)
      (void)::send(s, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  reportsSent_ += reports.size();
  changed_.notify_all();
}

// May be called repeatedly, as the destructor does after a test already has: the emptied list and
// the -1 leave nothing to close twice.
void ScriptedBoard::vanish() {
  const std::lock_guard<std::mutex> guard(lock_);
  for (int s : sessions_) ::close(s);
  sessions_.clear();
  if (listener_ >= 0) {
    ::close(listener_);
    listener_ = -1;
    ::unlink(socketPath_.c_str());
    ::unlink(infoPath_.c_str());
  }
}

bool ScriptedBoard::awaitRequests(std::size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  // Gives up after five seconds and returns false, so a silent library fails the test instead of
  // hanging it.
  return changed_.wait_for(guard, std::chrono::seconds(5),
                           [&] { return requests_.size() >= count; });
}

bool ScriptedBoard::awaitReportsSent(std::size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::seconds(5), [&] { return reportsSent_ >= count; });
}

std::vector<Bytes> ScriptedBoard::requests() {
  const std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::vector<Bytes> ScriptedBoard::outputReports() {
  const std::lock_guard<std::mutex> guard(lock_);
  return outputReports_;
}

void ScriptedBoard::serve() {
  std::map<int, Bytes> partial;
  while (!stop_) {
    std::vector<pollfd> fds;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      fds.push_back({wake_[0], POLLIN, 0});
      if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
      for (int s : sessions_) fds.push_back({s, POLLIN, 0});
    }
    // The poll runs without the lock. The 50 ms limit makes the loop rebuild its list regularly,
    // even when no descriptor stirs.
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    const std::lock_guard<std::mutex> guard(lock_);
    for (const pollfd& p : fds) {
      if (p.revents == 0 || p.fd == wake_[0]) continue;
      if (p.fd == listener_) {
        const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) sessions_.push_back(s);
        continue;
      }
      // vanish() may have closed this descriptor between the poll and the lock, so it is read only
      // if it is still listed.
      bool known = false;
      for (int s : sessions_) known = known || s == p.fd;
      if (!known) continue;
      // Larger than a report, so an overlong one is recorded with more than the expected length.
      std::uint8_t report[128];
      const ssize_t n = ::recv(p.fd, report, sizeof report, MSG_DONTWAIT);
      if (n <= 0) {
        if (n == 0) {
          ::close(p.fd);
          sessions_.erase(std::find(sessions_.begin(), sessions_.end(), p.fd));
        }
        continue;
      }
      // Recorded before the length check, so tests also see reports that the board then ignores.
      outputReports_.emplace_back(report, report + n);
      if (n != static_cast<ssize_t>(transport::kReportLength)) continue;
      Bytes& message = partial[p.fd];
      const std::size_t length = report[transport::kPayloadLengthByte];
      // Low byte first: 0x04 and 0x01 give offset 260.
      const std::size_t offset = static_cast<std::size_t>(
          report[transport::kOffsetLowByte] | (report[transport::kOffsetHighByte] << 8));
      if (message.size() < offset + length) message.resize(offset + length);
      if (length > 0)
        std::memcpy(message.data() + offset, report + transport::kReportHeaderLength, length);
      if (report[transport::kLastChunkByte] == 0) continue;
      Bytes request;
      // The swap leaves the session's partial message empty for its next request.
      request.swap(message);
      requests_.push_back(request);
      changed_.notify_all();
      // The script runs with lock_ held, so it must not call this board's locking methods;
      // setScript() waits until the answer is sent.
      broadcast(script_(request));
    }
  }
}

}  // namespace kav::test
