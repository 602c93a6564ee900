// How a command ends when something goes wrong: one line of text, the library's result code when
// the board or the library refused, and the process's exit code.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kavcli {

// Exit codes of the kavrilo tool.
enum ExitCode : int {
  kExitOk = 0,
  kExitCommandFailed = 1,  // the board refused or failed a command, or stopped answering
  kExitUsage = 2,          // unknown command or option, missing or malformed argument
  kExitNoBoard = 3,        // no board attached, or not the one asked for, or it cannot be opened
  kExitBoardBusy = 4,      // the board is open in another process
  kExitInterrupted = 130,  // Ctrl-C (SIGINT; SIGTERM gives 143): the motors were stopped first
};

class Failure : public std::runtime_error {
 public:
  Failure(int exitCode, const std::string& message, std::int32_t result = 0)
      : std::runtime_error(message), exitCode_(exitCode), result_(result) {}
  int exitCode() const { return exitCode_; }
  // The library's result code behind the failure; 0 when it is the tool's own finding.
  std::int32_t result() const { return result_; }
  // Members the JSON error carries beside error, code, name and exit_code (an object, or null).
  const nlohmann::ordered_json& details() const { return details_; }
  Failure& withDetails(nlohmann::ordered_json details) {
    details_ = std::move(details);
    return *this;
  }

 private:
  int exitCode_;
  std::int32_t result_;
  nlohmann::ordered_json details_;
};

// "ERR_USB_READ_TIMEOUT (0x30004)": the library's name of a result code and its number.
std::string describeResult(std::int32_t result);

// Throws a Failure for a non-zero result: "<what> failed: <code>; <what to do>".
void check(std::int32_t result, const std::string& what, int exitCode = kExitCommandFailed);

// The Failure for a run cut short by Ctrl-C or SIGTERM, with the exit code 128 + the signal.
Failure interruptedFailure(const std::string& message);

}  // namespace kavcli
