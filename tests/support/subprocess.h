// Programs run by the tests: to completion, or in the background while the test acts on them.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kav::test {

struct Finished {
  int exitCode = -1;  // 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

class Process {
 public:
  // Starts `argv` with its standard output and error on pipes; the environment is inherited.
  // With `input`, standard input reads that text and then its end (it must fit a pipe's buffer).
  explicit Process(const std::vector<std::string>& argv, const std::string* input = nullptr);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // ends a process still running with SIGKILL

  // Reads standard output until a line containing `text` arrived; false if it closed first.
  bool waitForLine(const std::string& text);
  void signal(int number);
  pid_t pid() const { return pid_; }
  // Reads both pipes to their end and waits for the exit.
  Finished finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
  bool reap(int& status);
};

Finished run(const std::vector<std::string>& argv, const std::string* input = nullptr);

}  // namespace kav::test
