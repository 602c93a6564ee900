#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

#include "board/atomic_file.h"
#include "board/eeprom_image.h"
#include "host/posix_fd.h"
#include "host/posix_run_directory.h"
#include "host/simulated_board.h"

namespace kav::sim {

namespace {

using Clock = std::chrono::steady_clock;
// While the motors move in real time, the board runs at least this often.
constexpr int kMotionTickMs = 5;
constexpr int kPacketsPerWakeup = 64;

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Whether a live simulator answers on `path` (a stale socket refuses the connection).
bool someoneListens(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  const sockaddr_un address = socketAddress(path);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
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
  std::string socketPath;
  std::string infoPath;

  UniqueFd listener;
  UniqueFd wake;
  std::map<int, UniqueFd> sessions;  // owned by the host thread
  std::atomic<std::size_t> sessionCount{0};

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
    const auto bytes = readWholeFile(path);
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
        const bool stored = replaceFile(path, image);
        if (!stored) service.log("cannot write EEPROM file " + path);
        return stored;
      });
      if (rewrite && !replaceFile(path, encodeImage(board.image()))) service.log("cannot write EEPROM file " + path);
    });
  }

  void removeEntries() {
    if (!entriesPublished) return;
    ::unlink(socketPath.c_str());
    ::unlink(infoPath.c_str());
    entriesPublished = false;
  }

  void publish() {
    if (someoneListens(socketPath)) {
      throw std::runtime_error("a simulated board with serial " + options.identity.serial + " is already running");
    }
    ::unlink(socketPath.c_str());  // stale entries of a simulator that was killed
    ::unlink(infoPath.c_str());
    const std::string text = infoText(options.identity);
    if (!replaceFile(infoPath, std::vector<unsigned char>(text.begin(), text.end()))) {
      throw std::runtime_error("cannot write " + infoPath);
    }
    listener = UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const sockaddr_un address = socketAddress(socketPath);
    if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0) {
      const std::string reason = std::strerror(errno);
      ::unlink(infoPath.c_str());
      throw std::runtime_error("cannot listen on " + socketPath + ": " + reason);
    }
    entriesPublished = true;
  }

  void acceptSessions() {
    for (;;) {
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) return;
      const int key = fd.get();
      sessions.emplace(key, std::move(fd));
      sessionCount = sessions.size();
      service.log("session " + std::to_string(key) + " opened");
    }
  }

  // Queues the board's answer to a report it took at `taken`; with USB timing each packet goes
  // in the next IN frame free once it is due.
  void queue(std::vector<Delivery> deliveries, Clock::time_point taken) {
    auto due = taken;
    for (auto& d : deliveries) {
      due += std::chrono::milliseconds(d.delayMs);
      outgoing.push_back({inFrames ? inFrames->slotFor(due) : due, std::move(d.packet)});
    }
  }

  void takePacket(int key, const std::uint8_t* packet, std::size_t size, Clock::time_point taken) {
    queue(service.takePacket(static_cast<std::uint64_t>(key), packet, size), taken);
  }

  // The reports whose OUT frame has come reach the board.
  void takeDueIncoming() {
    const auto now = Clock::now();
    while (!incoming.empty() && incoming.front().due <= now) {
      const Incoming next = std::move(incoming.front());
      incoming.pop_front();
      takePacket(next.session, next.packet.data(), next.packet.size(), next.due);
    }
  }

  // Reads what a session sent; false when the session ended.
  bool readSession(int key) {
    const int fd = sessions.at(key).get();
    for (int i = 0; i < kPacketsPerWakeup; ++i) {
      std::uint8_t packet[kReportSize + 1];
      const ssize_t n = ::recv(fd, packet, sizeof packet, 0);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      const auto now = Clock::now();
      if (outFrames) {
        incoming.push_back({outFrames->slotFor(now), key, {packet, packet + n}});
      } else {
        takePacket(key, packet, static_cast<std::size_t>(n), now);
      }
    }
    return true;
  }

  void closeSession(int key) {
    // Its reports still waiting for their frame went with it (its descriptor may come back as
    // another session's key).
    for (auto it = incoming.begin(); it != incoming.end();) it = it->session == key ? incoming.erase(it) : it + 1;
    sessions.erase(key);
    service.endSession(static_cast<std::uint64_t>(key));
    sessionCount = sessions.size();
    service.log("session " + std::to_string(key) + " closed");
  }

  void broadcast(const std::vector<std::uint8_t>& packet) {
    for (auto& [key, fd] : sessions) {
      // A session that does not read loses reports, as a full HID input queue does.
      [[maybe_unused]] const ssize_t n = ::send(fd.get(), packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }

  void flushDue() {
    const auto now = Clock::now();
    while (!outgoing.empty() && outgoing.front().due <= now) {
      broadcast(outgoing.front().packet);
      outgoing.pop_front();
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

  // How long the host may sleep: until the next packet is due to go or to be taken, or the next
  // motion step; no limit when there is nothing to do. The wait is exact to the nanosecond, as
  // frame timing needs.
  std::optional<timespec> pollTimeout(bool moving) const {
    std::optional<Clock::time_point> next;
    if (moving) next = Clock::now() + std::chrono::milliseconds(kMotionTickMs);
    if (!outgoing.empty() && (!next || outgoing.front().due < *next)) next = outgoing.front().due;
    if (!incoming.empty() && (!next || incoming.front().due < *next)) next = incoming.front().due;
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
      if (listener) fds.push_back({listener.get(), POLLIN, 0});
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

SimulatedBoard::SimulatedBoard(HostOptions options) : state_(std::make_unique<State>(std::move(options))) {
  State& s = *state_;
  const std::string problem = identityProblem(s.options.identity);
  if (!problem.empty()) throw std::runtime_error(problem);
  const bool chosenHere = s.options.runDirectory.empty();
  s.directory = absolute(chosenHere ? defaultRunDirectory() : s.options.runDirectory);
  prepareRunDirectory(s.directory, chosenHere && s.directory.rfind("/tmp/", 0) == 0);
  s.socketPath = s.directory + "/" + s.options.identity.serial + ".board";
  s.infoPath = s.directory + "/" + s.options.identity.serial + ".info";
  if (s.options.usb.frames) {
    // Frames count from now; both endpoints are polled in the same frames.
    const auto epoch = Clock::now();
    s.outFrames.emplace(epoch, s.options.usb.intervalFrames);
    s.inFrames.emplace(epoch, s.options.usb.intervalFrames);
  }
  s.wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!s.wake) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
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
}

const std::string& SimulatedBoard::devicePath() const noexcept { return state_->socketPath; }
const std::string& SimulatedBoard::infoPath() const noexcept { return state_->infoPath; }
BoardService& SimulatedBoard::service() noexcept { return state_->service; }
void SimulatedBoard::wakeHostThread() noexcept { state_->signalWake(); }

void SimulatedBoard::advance(std::chrono::microseconds duration) { state_->service.advance(duration); }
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

}  // namespace kav::sim
