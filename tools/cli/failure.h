// How a command ends when something goes wrong: one line of text and the process's exit code.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavcli {

// Exit codes of the kavrilo tool.
enum ExitCode : int {
  kExitOk = 0,
  kExitCommandFailed = 1,  // the board refused or failed a command, or stopped answering
  kExitUsage = 2,          // unknown command, missing or malformed argument
  kExitNoBoard = 3,        // no board attached, or not the one asked for, or it cannot be opened
  kExitInterrupted = 130,  // Ctrl-C (the motor was stopped first)
};

class Failure : public std::runtime_error {
 public:
  Failure(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// "ERR_USB_READ_TIMEOUT (0x30004)": the library's name of a result code and its number.
std::string describeResult(std::int32_t result);

// Throws a Failure for a non-zero result: "<what> failed: <code>; <what to do>".
void check(std::int32_t result, const std::string& what, int exitCode = kExitCommandFailed);

}  // namespace kavcli
