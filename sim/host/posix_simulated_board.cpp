#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "board/eeprom_image.h"
#include "host/posix_atomic_file.h"
#include "base/unique_fd.h"
#include "host/posix_run_directory.h"
#include "host/simulated_board.h"

namespace kav::sim {

namespace {

using Clock = std::chrono::steady_clock;
// While the motors move in real time, the board runs at least this often.
constexpr int kMotionTickMs = 5;
constexpr int kPacketsPerWakeup = 64;
// How long accepting pauses when the process is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Takes the lock that makes this simulator the one with its serial number: an exclusive flock
// on "<serial>.running" in the run-time directory `dir`, which the kernel drops when the
// simulator ends in any way. A lock taken on a file that its previous holder unlinked on the way
// out is taken again on the new one.
UniqueFd lockSerial(int dir, const std::string& name, const std::string& serial) {
  for (;;) {
    UniqueFd fd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw std::runtime_error("cannot open " + name + ": " + std::strerror(errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK)
        throw std::runtime_error("a simulated board with serial " + serial + " is already running");
      throw std::runtime_error("cannot lock " + name + ": " + std::strerror(errno));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) == 0 &&
        ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      return fd;
  }
}

// Whether a session that just read 0 bytes has ended: on SOCK_SEQPACKET that is also an empty
// packet, after which the session goes on.
bool sessionHungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("cannot resolve " + path);
  return std::string(cwd) + "/" + path;
}

BoardService::Options serviceOptions(const HostOptions& options) {
  BoardService::Options o;
  o.manualClock = options.manualClock;
  o.log = options.log;
  return o;
}

}  // namespace

struct SimulatedBoard::State {
  explicit State(HostOptions o) : options(std::move(o)), service(serviceOptions(options)) {}

  HostOptions options;
  BoardService service;
  std::string directory;
  UniqueFd dir;  // the run-time directory, opened once: its entries are reached through it alone
  DirectoryEntry eeprom;   // the EEPROM file, by its directory opened once
  std::string socketPath;  // the board's device path, as clients name it
  std::string infoPath;
  // The entries' names in the directory.
  std::string socketName;
  std::string infoName;
  std::string runningName;   // "<serial>.running": the serial's lock, held while the board runs
  std::string openLockName;  // "<serial>.lock": the lock of the process that has the board open

  UniqueFd serialLock;

  UniqueFd listener;
  UniqueFd wake;
  std::map<int, UniqueFd> sessions;  // owned by the host thread
  std::atomic<std::size_t> sessionCount{0};
  std::atomic<std::uint64_t> reportsSent{0};

  struct Pending {
    Clock::time_point due;
    std::vector<std::uint8_t> packet;
  };
  std::deque<Pending> outgoing;  // host thread only, in the order of `due`

  // With USB timing: the polled frames of the OUT and IN endpoints, and the reports the sessions
  // have written, each taken by the board in its OUT frame. All sessions share the endpoints.
  struct Incoming {
    Clock::time_point due;
    int session;
    std::vector<std::uint8_t> packet;
  };
  std::optional<FrameSchedule> outFrames;
  std::optional<FrameSchedule> inFrames;
  std::deque<Incoming> incoming;  // host thread only, in the order of `due`

  std::atomic<bool> stopping{false};
  std::atomic<bool> vanishRequested{false};
  bool vanishAfterSending = false;        // host thread only
  Clock::time_point acceptPausedUntil{};  // host thread only
  std::mutex vanishMutex;
  std::condition_variable vanishDone;
  bool vanished = false;  // guarded by vanishMutex
  bool entriesPublished = false;

  std::thread thread;

  void signalWake() const noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
  }

  // Powers the board up from its EEPROM file: a missing file starts from the defaults, a
  // corrupt or short one is reported and replaced by the defaults.
  void loadEeprom() {
    const std::string path = options.eepromPath;
    if (path.empty()) return;
    eeprom = openDirectoryEntry(absolute(path));
    if (!eeprom.dir) {
      service.log("cannot open the directory of EEPROM file " + path + "; using the defaults");
      return;
    }
    // The temporaries that a simulator of this serial left when it was killed while it wrote.
    sweepTemporaries(eeprom.dir.get(), eeprom.name);
    const auto bytes = readWholeFileAt(eeprom.dir.get(), eeprom.name);
    bool rewrite = !bytes;
    service.withBoard([&](Board& board) {
      if (bytes) {
        std::string problem;
        if (auto image = decodeImage(*bytes, problem)) {
          board.loadImage(*image);
        } else {
          service.log("EEPROM file " + path + ": " + problem + "; using the defaults");
          rewrite = true;
        }
      }
      board.setPersistence([this, path](const std::vector<std::uint8_t>& image) {
        const bool stored = replaceFileAt(eeprom.dir.get(), eeprom.name, image);
        if (!stored) service.log("cannot write EEPROM file " + path);
        return stored;
      });
      if (rewrite && !replaceFileAt(eeprom.dir.get(), eeprom.name, encodeImage(board.image())))
        service.log("cannot write EEPROM file " + path);
    });
  }

  void removeEntries() {
    if (!entriesPublished) return;
    ::unlinkat(dir.get(), socketName.c_str(), 0);
    ::unlinkat(dir.get(), infoName.c_str(), 0);
    ::unlinkat(dir.get(), openLockName.c_str(), 0);
    entriesPublished = false;
  }

  // Releases the serial; last, so that a successor never finds our entries half removed.
  void releaseSerial() {
    if (!serialLock) return;
    ::unlinkat(dir.get(), runningName.c_str(), 0);
    serialLock.reset();
  }

  // Runs once the serial's lock is held.
  void publish() {
    ::unlinkat(dir.get(), socketName.c_str(), 0);  // stale entries of a simulator that was killed
    ::unlinkat(dir.get(), infoName.c_str(), 0);
    // The temporaries of its writes that a killed simulator of this serial left.
    sweepTemporaries(dir.get(), infoName);
    // The file whose lock the process that opens the board takes (one owner at a time).
    if (!UniqueFd(::openat(dir.get(), openLockName.c_str(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600))) {
      throw std::runtime_error("cannot create " + directory + "/" + openLockName + ": " +
                               std::strerror(errno));
    }
    const std::string text = infoText(options.identity);
    if (!replaceFileAt(dir.get(), infoName, std::vector<unsigned char>(text.begin(), text.end()))) {
      throw std::runtime_error("cannot write " + infoPath);
    }
    listener = UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Bound through the open directory (there is no bindat): the name cannot lead elsewhere.
    const sockaddr_un address =
        socketAddress("/proc/self/fd/" + std::to_string(dir.get()) + "/" + socketName);
    // The socket is for this user alone, whatever the umask; the directory is closed to others
    // already, so the moment between bind and chmod shows it to no one.
    if (!listener ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::fchmodat(dir.get(), socketName.c_str(), 0600, 0) != 0 ||
        ::listen(listener.get(), 16) != 0) {
      const std::string reason = std::strerror(errno);
      ::unlinkat(dir.get(), socketName.c_str(), 0);
      ::unlinkat(dir.get(), infoName.c_str(), 0);
      releaseSerial();
      throw std::runtime_error("cannot listen on " + socketPath + ": " + reason);
    }
    entriesPublished = true;
  }

  void acceptSessions() {
    for (;;) {
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        // Out of descriptors or memory: the connection stays queued and the listener readable,
        // so polling it again at once would only spin. Pause accepting for a moment instead.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          acceptPausedUntil = Clock::now() + kAcceptPause;
          service.log("cannot accept a session: " + std::string(std::strerror(errno)));
        }
        return;
      }
      const int key = fd.get();
      sessions.emplace(key, std::move(fd));
      sessionCount = sessions.size();
      service.log("session " + std::to_string(key) + " opened");
    }
  }

  // The host's own faults (FaultPlan::vanishAfter...): counted down here, on the host thread.
  bool vanishAfterThisReport(std::uint32_t FaultPlan::*knob) {
    FaultPlan plan = service.faults();
    if (plan.*knob == 0) return false;
    const bool now = --(plan.*knob) == 0;
    service.setFaults(plan);
    return now;
  }

  // Queues the board's answer to a report it took at `taken`; with USB timing each packet goes
  // in the next IN frame free once it is due.
  void queue(std::vector<Delivery> deliveries, Clock::time_point taken) {
    if (service.faults().vanishAfterReplyReports > 0) {
      std::size_t kept = 0;
      while (kept < deliveries.size() &&
             !vanishAfterThisReport(&FaultPlan::vanishAfterReplyReports))
        ++kept;
      if (kept < deliveries.size()) {
        deliveries.resize(kept + 1);
        vanishAfterSending = true;
      }
    }
    auto due = taken;
    for (auto& d : deliveries) {
      due += std::chrono::milliseconds(d.delayMs);
      outgoing.push_back({inFrames ? inFrames->slotFor(due) : due, std::move(d.packet)});
    }
  }

  // The board takes one report at `taken`; true if the host is to vanish now
  // (FaultPlan::vanishAfterRequestReports).
  bool takePacket(int key, const std::uint8_t* packet, std::size_t size, Clock::time_point taken) {
    queue(service.takePacket(static_cast<std::uint64_t>(key), packet, size), taken);
    return vanishAfterThisReport(&FaultPlan::vanishAfterRequestReports);
  }

  // The reports whose OUT frame has come reach the board.
  void takeDueIncoming() {
    const auto now = Clock::now();
    while (!incoming.empty() && incoming.front().due <= now) {
      const Incoming next = std::move(incoming.front());
      incoming.pop_front();
      if (takePacket(next.session, next.packet.data(), next.packet.size(), next.due)) {
        vanishRequested = true;  // the loop's next turn makes the board disappear
        return;
      }
    }
  }

  // Reads what a session sent; false when the session ended.
  bool readSession(int key) {
    const int fd = sessions.at(key).get();
    for (int i = 0; i < kPacketsPerWakeup; ++i) {
      std::uint8_t packet[kReportSize + 1];
      const ssize_t n = ::recv(fd, packet, sizeof packet, 0);
      if (n == 0) {
        if (sessionHungUp(fd)) return false;
        continue;  // an empty packet carries no report
      }
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      const auto now = Clock::now();
      if (outFrames) {
        incoming.push_back({outFrames->slotFor(now), key, {packet, packet + n}});
      } else if (takePacket(key, packet, static_cast<std::size_t>(n), now)) {
        vanishRequested = true;
        return false;
      }
    }
    return true;
  }

  void closeSession(int key) {
    // Its reports still waiting for their frame went with it (its descriptor may come back as
    // another session's key).
    for (auto it = incoming.begin(); it != incoming.end();)
      it = it->session == key ? incoming.erase(it) : it + 1;
    sessions.erase(key);
    service.endSession(static_cast<std::uint64_t>(key));
    sessionCount = sessions.size();
    service.log("session " + std::to_string(key) + " closed");
  }

  void broadcast(const std::vector<std::uint8_t>& packet) {
    for (auto& [key, fd] : sessions) {
      // A session that does not read loses reports, as a full HID input queue does.
      [[maybe_unused]] const ssize_t n =
          ::send(fd.get(), packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ++reportsSent;
  }

  void flushDue() {
    const auto now = Clock::now();
    while (!outgoing.empty() && outgoing.front().due <= now) {
      broadcast(outgoing.front().packet);
      outgoing.pop_front();
    }
    if (vanishAfterSending && outgoing.empty()) {
      vanishAfterSending = false;
      vanishRequested = true;
    }
  }

  void disappear() {
    for (auto& entry : sessions) service.endSession(static_cast<std::uint64_t>(entry.first));
    sessions.clear();
    sessionCount = 0;
    outgoing.clear();
    incoming.clear();
    listener.reset();
    removeEntries();
    service.log("board vanished");
    std::lock_guard<std::mutex> lock(vanishMutex);
    vanished = true;
    vanishDone.notify_all();
  }

  bool acceptPaused() const { return Clock::now() < acceptPausedUntil; }

  // How long the host may sleep: until the next packet is due to go or to be taken, the next
  // motion step or the end of a pause of the listener; no limit when there is nothing to do. The
  // wait is exact to the nanosecond, as frame timing needs.
  std::optional<timespec> pollTimeout(bool moving) const {
    std::optional<Clock::time_point> next;
    const auto sooner = [&next](Clock::time_point when) {
      if (!next || when < *next) next = when;
    };
    if (moving) sooner(Clock::now() + std::chrono::milliseconds(kMotionTickMs));
    if (!outgoing.empty()) sooner(outgoing.front().due);
    if (!incoming.empty()) sooner(incoming.front().due);
    if (acceptPaused()) sooner(acceptPausedUntil);
    if (!next) return std::nullopt;
    const auto wait = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now()).count());
    return timespec{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
  }

  void run() {
    bool moving = service.tick();
    while (!stopping) {
      if (vanishRequested.exchange(false)) disappear();
      std::vector<pollfd> fds;
      fds.push_back({wake.get(), POLLIN, 0});
      if (listener && !acceptPaused()) fds.push_back({listener.get(), POLLIN, 0});
      for (auto& entry : sessions) fds.push_back({entry.first, POLLIN, 0});
      const std::optional<timespec> timeout = pollTimeout(moving);
      const int ready = ::ppoll(fds.data(), fds.size(), timeout ? &*timeout : nullptr, nullptr);
      if (ready < 0 && errno != EINTR) break;
      for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        if (p.fd == wake.get()) {
          std::uint64_t count = 0;
          [[maybe_unused]] const ssize_t n = ::read(wake.get(), &count, sizeof count);
        } else if (listener && p.fd == listener.get()) {
          acceptSessions();
        } else if (sessions.count(p.fd) != 0 && !readSession(p.fd)) {
          closeSession(p.fd);
        }
      }
      moving = service.tick();
      takeDueIncoming();
      flushDue();
    }
  }
};

SimulatedBoard::SimulatedBoard(HostOptions options)
    : state_(std::make_unique<State>(std::move(options))) {
  State& s = *state_;
  const std::string problem = identityProblem(s.options.identity);
  if (!problem.empty()) throw std::runtime_error(problem);
  s.directory =
      absolute(s.options.runDirectory.empty() ? defaultRunDirectory() : s.options.runDirectory);
  s.dir = openRunDirectory(s.directory);
  const std::string& serial = s.options.identity.serial;
  s.socketName = serial + ".board";
  s.infoName = serial + ".info";
  s.runningName = serial + ".running";
  s.openLockName = serial + ".lock";
  s.socketPath = s.directory + "/" + s.socketName;
  s.infoPath = s.directory + "/" + s.infoName;
  if (s.options.usb.frames) {
    // Frames count from now; both endpoints are polled in the same frames.
    const auto epoch = Clock::now();
    s.outFrames.emplace(epoch, s.options.usb.intervalFrames);
    s.inFrames.emplace(epoch, s.options.usb.intervalFrames);
  }
  s.wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!s.wake) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  // The serial's lock first: the check that no other simulator has the serial and the taking of
  // it are one step, and a loser touches nothing of the winner's, its EEPROM file included.
  s.serialLock = lockSerial(s.dir.get(), s.runningName, serial);
  s.loadEeprom();
  s.publish();
  s.thread = std::thread([&s] { s.run(); });
  s.service.log("board " + s.options.identity.serial + " listening on " + s.socketPath);
}

SimulatedBoard::~SimulatedBoard() {
  State& s = *state_;
  s.stopping = true;
  s.signalWake();
  if (s.thread.joinable()) s.thread.join();
  s.sessions.clear();
  s.listener.reset();
  s.removeEntries();
  s.releaseSerial();
}

const std::string& SimulatedBoard::devicePath() const noexcept { return state_->socketPath; }
const std::string& SimulatedBoard::infoPath() const noexcept { return state_->infoPath; }
BoardService& SimulatedBoard::service() noexcept { return state_->service; }
void SimulatedBoard::wakeHostThread() noexcept { state_->signalWake(); }

void SimulatedBoard::advance(std::chrono::microseconds duration) {
  state_->service.advance(duration);
}
void SimulatedBoard::setFaults(const FaultPlan& plan) { state_->service.setFaults(plan); }
FaultPlan SimulatedBoard::faults() const { return state_->service.faults(); }

void SimulatedBoard::vanish() {
  State& s = *state_;
  s.vanishRequested = true;
  s.signalWake();
  std::unique_lock<std::mutex> lock(s.vanishMutex);
  s.vanishDone.wait(lock, [&s] { return s.vanished; });
}

std::size_t SimulatedBoard::sessionCount() const { return state_->sessionCount; }

std::uint64_t SimulatedBoard::reportsSent() const { return state_->reportsSent; }

}  // namespace kav::sim
