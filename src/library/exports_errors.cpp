// Exports of the result-code family.
#include "kavrilo.h"
#include "library/export_guard.h"
#include "library/result_codes.h"

extern "C" {

// Takes no lock, so it also works inside a completion routine, where board commands are refused.
KAVRILO_API const char* KAVRILO_CALL geterrorstring(int32_t code) noexcept {
  return kav::guarded(kav::kUnknownErrorCodeText, [&] { return kav::resultCodeName(code); });
}

}
