/*
 * Turns the library's result codes into exceptions: check() returns quietly on SUCCESS and
 * otherwise throws a Failure whose text holds the code's name, its number and the library's
 * explanation. An interrupt is tested first, so a command cut short by a signal ends with the
 * signal's exit code.
 */
#include "failure.h"

#include <cstdio>

#include "host.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "result_names.h"

namespace kavcli {

std::string describeResult(std::int32_t result) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%05X", static_cast<unsigned>(result));
  return std::string(resultName(result)) + " (" + number + ")";
}

void check(std::int32_t result, const std::string& what, int exitCode) {
  if (result == SUCCESS) return;
  // A Ctrl-C that came while the command went unanswered ends the tool as an interrupt.
  if (host::interrupted()) throw interruptedFailure("interrupted: " + what + " got no answer");
  std::string message = what + " failed: " + describeResult(result);
  message += "; ";
  message += kavrilo_strerror(result);
  throw Failure(exitCode, message, result);
}

Failure interruptedFailure(const std::string& message) {
  return Failure(host::interruptedExitCode(), message);
}

}  // namespace kavcli
