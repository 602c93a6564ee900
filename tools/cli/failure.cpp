#include "failure.h"

#include <cstdio>

#include "host.h"
#include "kavrilo.h"
#include "result_hints.h"

namespace kavcli {

std::string describeResult(std::int32_t result) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%05X", static_cast<unsigned>(result));
  return std::string(geterrorstring(result)) + " (" + number + ")";
}

void check(std::int32_t result, const std::string& what, int exitCode) {
  if (result == SUCCESS) return;
  // A Ctrl-C that came while the command went unanswered ends the tool as an interrupt.
  if (host::interrupted()) throw Failure(kExitInterrupted, "interrupted: " + what + " got no answer");
  std::string message = what + " failed: " + describeResult(result);
  const std::string hint = resultHint(result);
  if (!hint.empty()) message += "; " + hint;
  throw Failure(exitCode, message);
}

}  // namespace kavcli
