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
  std::string message = what + " failed: " + describeResult(result);
  const std::string hint = resultHint(result);
  if (!hint.empty()) message += "; " + hint;
  throw Failure(exitCode, message, result);
}

Failure interruptedFailure(const std::string& message) {
  return Failure(host::interruptedExitCode(), message);
}

}  // namespace kavcli
