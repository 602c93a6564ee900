#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "board/atomic_file.h"
#include "board/eeprom_image.h"
#include "board/message_text.h"
#include "host/posix_fd.h"
#include "host/posix_run_directory.h"
#include "host/simulated_board.h"

namespace kav::sim {

namespace {

using Clock = std::chrono::steady_clock;
// While the motors move in real time, the board runs at least this often.
constexpr auto kMotionTick = std::chrono::milliseconds(5);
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

}  // namespace

struct SimulatedBoard::State {
  HostOptions options;
  std::string directory;
  std::string socketPath;
  std::string infoPath;

  std::mutex modelMutex;  // the board model and the fault plan
  Board board;
  FaultPlan faults;
  Clock::time_point lastTick = Clock::now();

  UniqueFd listener;
  UniqueFd wake;
  std::map<int, std::pair<UniqueFd, RequestAssembler>> sessions;  // owned by the host thread
  std::atomic<std::size_t> sessionCount{0};

  struct Pending {
    Clock::time_point due;
    std::vector<std::uint8_t> packet;
  };
  std::deque<Pending> outgoing;  // host thread only

  std::atomic<bool> stopping{false};
  std::atomic<bool> vanishRequested{false};
  std::mutex vanishMutex;
  std::condition_variable vanishDone;
  bool vanished = false;  // guarded by vanishMutex
  bool entriesPublished = false;

  std::thread thread;

  void log(const std::string& line) const {
    if (options.log) options.log(line);
  }

  void signalWake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
  }

  void advanceRealTime() {
    if (options.manualClock) return;
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - lastTick);
    if (elapsed.count() <= 0) return;
    lastTick += elapsed;
    board.advance(static_cast<std::uint64_t>(elapsed.count()));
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

  // Powers the board up from its EEPROM file: a missing file starts from the defaults, a
  // corrupt or short one is reported and replaced by the defaults.
  void loadEeprom() {
    const std::string& path = options.eepromPath;
    if (path.empty()) return;
    const auto bytes = readWholeFile(path);
    bool rewrite = !bytes;
    if (bytes) {
      std::string problem;
      if (auto image = decodeImage(*bytes, problem)) {
        board.loadImage(*image);
      } else {
        log("EEPROM file " + path + ": " + problem + "; using the defaults");
        rewrite = true;
      }
    }
    board.setPersistence([this, path](const std::vector<std::uint8_t>& image) {
      const bool stored = replaceFile(path, image);
      if (!stored) log("cannot write EEPROM file " + path);
      return stored;
    });
    if (rewrite && !replaceFile(path, encodeImage(board.image()))) log("cannot write EEPROM file " + path);
  }

  void acceptSessions() {
    for (;;) {
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) return;
      const int key = fd.get();
      sessions.emplace(key, std::make_pair(std::move(fd), RequestAssembler{}));
      sessionCount = sessions.size();
      log("session " + std::to_string(key) + " opened");
    }
  }

  void queueReply(const Message& reply) {
    std::vector<Delivery> deliveries;
    {
      std::lock_guard<std::mutex> lock(modelMutex);
      deliveries = planDelivery(reply, faults);
    }
    if (deliveries.empty()) log("reply dropped (fault plan)");
    auto due = Clock::now();
    for (auto& d : deliveries) {
      due += std::chrono::milliseconds(d.delayMs);
      outgoing.push_back({due, std::move(d.packet)});
    }
  }

  void answer(const Message& request) {
    Message reply;
    {
      std::lock_guard<std::mutex> lock(modelMutex);
      advanceRealTime();
      reply = board.handle(request);
    }
    log("request " + describeMessage(request, MessageDirection::Request));
    log("reply   " + describeMessage(reply, MessageDirection::Reply));
    queueReply(reply);
  }

  // Reads what a session sent; false when the session ended.
  bool readSession(int key) {
    auto& [fd, assembler] = sessions.at(key);
    for (int i = 0; i < kPacketsPerWakeup; ++i) {
      std::uint8_t packet[kReportSize + 1];
      const ssize_t n = ::recv(fd.get(), packet, sizeof packet, 0);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      switch (assembler.take(packet, static_cast<std::size_t>(n))) {
        case ReportOutcome::Malformed:
          log("session " + std::to_string(key) + ": malformed report of " + std::to_string(n) + " bytes dropped");
          break;
        case ReportOutcome::Taken:
          break;
        case ReportOutcome::Complete:
          answer(assembler.takeRequest());
          break;
        case ReportOutcome::Overflow:
          assembler.takeRequest();
          log("request longer than the board's buffer refused");
          queueReply(deviceErrorReply(DeviceError::UnknownCommand));
          break;
      }
    }
    return true;
  }

  void closeSession(int key) {
    sessions.erase(key);
    sessionCount = sessions.size();
    log("session " + std::to_string(key) + " closed");
  }

  void broadcast(const std::vector<std::uint8_t>& packet) {
    for (auto& [key, session] : sessions) {
      // A session that does not read loses reports, as a full HID input queue does.
      [[maybe_unused]] const ssize_t n =
          ::send(session.first.get(), packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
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
    sessions.clear();
    sessionCount = 0;
    outgoing.clear();
    listener.reset();
    removeEntries();
    log("board vanished");
    std::lock_guard<std::mutex> lock(vanishMutex);
    vanished = true;
    vanishDone.notify_all();
  }

  int pollTimeoutMs() {
    const auto now = Clock::now();
    if (!outgoing.empty()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(outgoing.front().due - now).count();
      return wait <= 0 ? 0 : static_cast<int>(wait) + 1;
    }
    if (!options.manualClock) {
      std::lock_guard<std::mutex> lock(modelMutex);
      if (!board.idle()) return static_cast<int>(kMotionTick.count());
    }
    return -1;
  }

  void run() {
    while (!stopping) {
      if (vanishRequested.exchange(false)) disappear();
      std::vector<pollfd> fds;
      fds.push_back({wake.get(), POLLIN, 0});
      if (listener) fds.push_back({listener.get(), POLLIN, 0});
      for (auto& entry : sessions) fds.push_back({entry.first, POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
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
      {
        std::lock_guard<std::mutex> lock(modelMutex);
        advanceRealTime();
      }
      flushDue();
    }
  }
};

SimulatedBoard::SimulatedBoard(HostOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  const std::string problem = identityProblem(s.options.identity);
  if (!problem.empty()) throw std::runtime_error(problem);
  const bool chosenHere = s.options.runDirectory.empty();
  s.directory = absolute(chosenHere ? defaultRunDirectory() : s.options.runDirectory);
  prepareRunDirectory(s.directory, chosenHere && s.directory.rfind("/tmp/", 0) == 0);
  s.socketPath = s.directory + "/" + s.options.identity.serial + ".board";
  s.infoPath = s.directory + "/" + s.options.identity.serial + ".info";
  s.wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!s.wake) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  s.loadEeprom();
  s.publish();
  s.lastTick = Clock::now();
  s.thread = std::thread([&s] { s.run(); });
  s.log("board " + s.options.identity.serial + " listening on " + s.socketPath);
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

SimulatedBoard::Locked::Locked(SimulatedBoard& host) : host_(host) { host_.state_->modelMutex.lock(); }
SimulatedBoard::Locked::~Locked() {
  host_.state_->modelMutex.unlock();
  host_.state_->signalWake();  // the board may have work now (a motion to follow in real time)
}
Board& SimulatedBoard::Locked::board() noexcept { return host_.state_->board; }

void SimulatedBoard::advance(std::chrono::microseconds duration) {
  if (!state_->options.manualClock || duration.count() <= 0) return;
  std::lock_guard<std::mutex> lock(state_->modelMutex);
  state_->board.advance(static_cast<std::uint64_t>(duration.count()));
}

void SimulatedBoard::setFaults(const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(state_->modelMutex);
  state_->faults = plan;
}

FaultPlan SimulatedBoard::faults() const {
  std::lock_guard<std::mutex> lock(state_->modelMutex);
  return state_->faults;
}

void SimulatedBoard::vanish() {
  State& s = *state_;
  s.vanishRequested = true;
  s.signalWake();
  std::unique_lock<std::mutex> lock(s.vanishMutex);
  s.vanishDone.wait(lock, [&s] { return s.vanished; });
}

std::size_t SimulatedBoard::sessionCount() const { return state_->sessionCount; }

}  // namespace kav::sim
