/*
 * Spawns a child program with its output streams on pipes and gathers what it writes until it
 * exits. waitForLine and finish append through drain to the same text buffers, so finish also
 * returns output that an earlier wait has read. A descriptor or pid of -1 means closed or reaped,
 * and the destructor skips it.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kav::test {

namespace {

// Reads what is there on one pipe; false at its end.
bool drain(int& fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted read leaves the pipe open for another try; any other error ends it like end of
  // file.
  if (n < 0 && errno == EINTR) return true;
  ::close(fd);
  fd = -1;
  return false;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::string* input) {
  int outPipe[2];
  int errPipe[2];
  int inPipe[2] = {-1, -1};
  // Close-on-exec leaves the child only the copies made by adddup2, so no stray write end in it
  // delays end of file.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      (input != nullptr && ::pipe2(inPipe, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] must be a path.
  const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (input != nullptr) {
    ::close(inPipe[0]);
    if (spawned == 0 &&
        ::write(inPipe[1], input->data(), input->size()) != static_cast<ssize_t>(input->size()))
      throw std::runtime_error("input does not fit the pipe");
    ::close(inPipe[1]);
  }
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    reap(status);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

bool Process::waitForLine(const std::string& text) {
  for (;;) {
    const std::size_t end = outText_.rfind('\n');
    // With "a\nrea" read so far, "rea" at 2 lies past the last newline at 1, so the loop reads on.
    if (end != std::string::npos && outText_.find(text) < end) return true;
    if (out_ < 0) return false;
    drain(out_, outText_);
  }
}

void Process::signal(int number) { ::kill(pid_, number); }

bool Process::reap(int& status) {
  while (::waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A reaped pid can be reused, so the destructor must no longer signal it.
  pid_ = -1;
  return true;
}

Finished Process::finish() {
  while (out_ >= 0 || err_ >= 0) {
    // poll ignores negative descriptors, so a closed pipe drops out; watching both keeps the child
    // from blocking on a full one.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (out_ >= 0 && fds[0].revents) drain(out_, outText_);
    if (err_ >= 0 && fds[1].revents) drain(err_, errText_);
  }
  Finished result;
  int status = 0;
  // A child ended by SIGKILL (9) gives 137.
  if (reap(status))
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = outText_;
  result.err = errText_;
  return result;
}

Finished run(const std::vector<std::string>& argv, const std::string* input) {
  return Process(argv, input).finish();
}

}  // namespace kav::test
