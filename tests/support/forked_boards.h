// Simulated boards in a child process for the benchmarks, forked before the library starts any
// thread, so that the CPU time a benchmark measures in its own process is the library's alone.
// The child makes one board for each of the options, says so on a pipe, and serves them until
// this object goes (the end of its control pipe). For targets that link the simulator's host.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "host/simulated_board.h"

namespace kav::test {

class ForkedBoards {
 public:
  explicit ForkedBoards(const std::vector<kav::sim::HostOptions>& boards) {
    int ready[2];
    int control[2];
    if (::pipe(ready) != 0 || ::pipe(control) != 0) throw std::runtime_error("pipe");
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(control[1]);
      serve(boards, ready[1], control[0]);
    }
    ::close(ready[1]);
    ::close(control[0]);
    control_ = control[1];
    char up = 0;
    const bool started = ::read(ready[0], &up, 1) == 1;
    ::close(ready[0]);
    if (!started) throw std::runtime_error("the simulated boards did not start");
  }
  ~ForkedBoards() {
    ::close(control_);  // the child's read ends: it stops
    ::waitpid(child_, nullptr, 0);
  }
  ForkedBoards(const ForkedBoards&) = delete;
  ForkedBoards& operator=(const ForkedBoards&) = delete;

 private:
  [[noreturn]] static void serve(const std::vector<kav::sim::HostOptions>& options, int ready,
                                 int control) {
    {
      std::vector<std::unique_ptr<kav::sim::SimulatedBoard>> boards;
      for (const auto& board : options)
        boards.push_back(std::make_unique<kav::sim::SimulatedBoard>(board));
      const char up = 1;
      if (::write(ready, &up, 1) != 1) ::_exit(1);
      char ignored = 0;
      while (::read(control, &ignored, 1) > 0) {
      }
    }
    ::_exit(0);
  }

  pid_t child_ = -1;
  int control_ = -1;
};

}  // namespace kav::test
