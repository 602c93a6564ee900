// The POSIX side of the tool's host: signals, the terminal, poll, and running gnuplot.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "failure.h"
#include "host.h"
#include "base/unique_fd.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp() so that gnuplot
// gets the tool's own environment.
extern char** environ;

namespace kavcli::host {

namespace {

// The number of the signal that asked the tool to stop; 0 while none came.
std::atomic<int> interruptSignal{0};
// A handler may touch only lock-free atomics: with a hidden lock, a signal arriving while the lock
// is held could hang the tool.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Does nothing but store, as little else is allowed in a signal handler. If SIGTERM follows
// SIGINT, the later number replaces the earlier and sets the exit code.
extern "C" void onInterrupt(int number) { interruptSignal.store(number); }

using Fd = kav::UniqueFd;

struct Pipe {
  Fd read;
  Fd write;
};

void openPipe(Pipe& pipe) {
  int fds[2];
  // Close-on-exec keeps the original pipe ends out of gnuplot. If it inherited the write end of
  // its own input, it would never see the end of the script. The copies dup2 makes on 0 and 1 do
  // not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw Failure(kExitCommandFailed, std::string("cannot start gnuplot: ") + std::strerror(errno));
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
}

// Ties the action list to a scope, so it is destroyed when runGnuplot() throws as well. Copying is
// ruled out because two objects would destroy the same list.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Feeds `input` to `toChild` and collects `fromChild` until the child closes it; both at once, so
// that neither side can block the other on a full pipe.
std::string exchange(Fd& toChild, Fd& fromChild, const std::string& input) {
  std::string output;
  std::size_t written = 0;
  // With nothing to send, closing at once gives the child its end of input.
  if (input.empty()) toChild.reset();
  char buffer[16384];
  while (fromChild.get() >= 0) {
    pollfd fds[2] = {{fromChild.get(), POLLIN, 0}, {toChild.get(), POLLOUT, 0}};
    // Once the script is sent, toChild is closed and only the first entry is polled; the write
    // branch below tests count for the same reason.
    const nfds_t count = toChild.get() >= 0 ? 2 : 1;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Errors and hang-ups also lead to a write, which then fails and closes the pipe. This relies
    // on SIGPIPE being ignored by installInterruptHandler(); by default that write would kill the
    // tool.
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(toChild.get(), input.data() + written, input.size() - written);
      if (n < 0 && errno != EINTR && errno != EAGAIN) toChild.reset();  // gnuplot ended early
      // A write may take only part of the data. If 4096 of 10000 bytes went out, the next one
      // starts at offset 4096.
      if (n > 0) written += static_cast<std::size_t>(n);
      // The close is what tells gnuplot the script is complete; left open, it would wait for more.
      if (written == input.size()) toChild.reset();
    }
    // A hang-up still means reading, since the pipe can hold data after the child closed it. Only
    // a read of 0 or a real error ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(fromChild.get(), buffer, sizeof buffer);
      if (n > 0)
        output.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        fromChild.reset();
    }
  }
  return output;
}

}  // namespace

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a pause or poll returns at once. SA_RESETHAND: a second Ctrl-C ends the tool
  // even if the board no longer answers the stop.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool interrupted() { return interruptSignal.load() != 0; }

int interruptedExitCode() {
  const int number = interruptSignal.load();
  // Without a signal it counts as SIGINT, so the result is still a meaningful exit code.
  return 128 + (number != 0 ? number : SIGINT);
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int terminalColumns() {
  winsize size{};
  // A terminal that reports 0 columns is treated like no terminal at all.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool pause(std::chrono::milliseconds period) {
  const auto ms = period.count();
  // nanosleep() needs the nanoseconds below one billion, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns.
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // The unslept time is written back into remaining, so a signal that is no interrupt resumes the
  // rest of the pause instead of starting it over.
  while (!interrupted() && ::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
  return interrupted();
}

bool waitReadable(int fd, std::chrono::milliseconds period) {
  pollfd watched{fd, POLLIN, 0};
  if (interrupted()) return false;
  const int ready = ::poll(&watched, 1, static_cast<int>(period.count()));
  // A timeout gives 0 and a signal gives -1, both false. So does a hang-up with nothing left to
  // read.
  return ready > 0 && (watched.revents & POLLIN);
}

bool accessDenied(const std::string& path) {
  if (::access(path.c_str(), R_OK | W_OK) == 0) return false;
  // errno is meaningful only because access() has just failed. A missing node gives ENOENT and so
  // counts as not denied.
  return errno == EACCES || errno == EPERM;
}

std::string runGnuplot(const std::string& script) {
  Pipe input;
  Pipe output;
  openPipe(input);
  openPipe(output);
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
  // gnuplot's own messages are discarded, which is why its failures are reported with a fixed text
  // below.
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "gnuplot";
  char* argv[] = {program, nullptr};
  pid_t child = -1;
  // Returns the error number itself and does not set errno, so the messages are built from
  // spawned.
  const int spawned = posix_spawnp(&child, program, actions.get(), nullptr, argv, environ);
  if (spawned != 0) {
    throw Failure(kExitCommandFailed,
                  spawned == ENOENT
                      ? "gnuplot not found: install it (apt-get install gnuplot-nox)"
                      : std::string("cannot start gnuplot: ") + std::strerror(spawned));
  }
  // The parent must drop its copies of the child's ends. While it held output.write, reading would
  // never reach the end and exchange() would not return.
  input.read.reset();
  output.write.reset();
  const std::string png = exchange(input.write, output.read, script);
  int status = 0;
  // Waits only after the output is drained, as a child blocked on a full pipe would never exit. A
  // signal during the wait just repeats it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit status is valid only after a normal exit, so that is tested first. Empty output
  // counts as failure even with status 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || png.empty())
    throw Failure(kExitCommandFailed,
                  "gnuplot could not draw the chart (does it have the "
                  "pngcairo terminal? gnuplot-nox has it)");
  return png;
}

const char* gnuplotInstallHint() { return "apt-get install gnuplot-nox"; }

bool programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  // The <= lets a trailing empty entry count: for "/bin:" the second round starts at 5, the
  // length, and looks in the current directory.
  while (begin <= directories.size()) {
    std::size_t end = directories.find(':', begin);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = end > begin ? directories.substr(begin, end - begin) : ".";
    if (::access((directory + "/" + name).c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

void requireWritable(const std::string& path) {
  // Opened without truncating, so an existing file keeps its contents; one made here goes again.
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  // Whether the file existed is asked before this call, because O_CREAT would make it and the
  // answer would always be yes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure(kExitUsage, "cannot write " + path + ": " + std::strerror(errno));
  ::close(fd);
  if (!existed) ::unlink(path.c_str());
}

void readInPieces(const std::string& path, const std::function<void(std::string_view)>& consume) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  // Owns only a file opened here. Standard input is used through its plain number and so is not
  // closed on return.
  Fd opened;
  if (!standardInput) {
    opened = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!opened) throw Failure(kExitUsage, "cannot read " + path + ": " + std::strerror(errno));
  }
  const int fd = standardInput ? STDIN_FILENO : opened.get();
  struct stat info {};
  // A directory opens for reading without complaint and fails only at the read, so it is caught
  // here to give a usage error.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    throw Failure(kExitUsage, "cannot read " + name + ": it is a directory");
  char piece[65536];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got == 0) return;
    if (got > 0) {
      // The view points into piece, which the next read overwrites; consume must copy whatever it
      // wants to keep.
      consume(std::string_view(piece, static_cast<std::size_t>(got)));
    } else if (errno != EINTR) {
      throw Failure(kExitCommandFailed, "reading " + name + " failed: " + std::strerror(errno));
    }
    // Tested after each piece and after a read broken off by a signal, so Ctrl-C also stops an
    // input that never ends.
    if (interrupted()) throw interruptedFailure("interrupted while reading " + name);
  }
}

std::string programName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  // If the process is gone, the open fails, the stream stays in its failed state and the result is
  // empty.
  return comm ? name : std::string();
}

std::string deviceAppearance(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test brings out errors that appear only when the last buffered bytes are
  // flushed.
  file.close();
  if (!file)
    throw Failure(kExitCommandFailed, "cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace kavcli::host
