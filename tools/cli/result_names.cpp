/*
 * Looks a result code up in a small table of the helpers' own codes first, and asks the library's
 * geterrorstring() for every other value.
 */
#include "result_names.h"

#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace kavcli {

namespace {

struct HelperCodeName {
  std::int32_t code;
  const char* name;
};

// #name keeps the macro's spelling as text, while the plain name expands to its number.
#define KAVCLI_HELPER_CODE(name) \
  HelperCodeName { name, #name }

// The codes only the helpers return, which geterrorstring() does not name.
constexpr HelperCodeName kHelperCodeNames[] = {
    KAVCLI_HELPER_CODE(KAVRILO_ERR_INVALID_ARGUMENT),
    KAVCLI_HELPER_CODE(KAVRILO_ERR_OUT_OF_RANGE),
    KAVCLI_HELPER_CODE(KAVRILO_ERR_WAIT_TIMEOUT),
    KAVCLI_HELPER_CODE(KAVRILO_ERR_WAIT_CANCELLED),
};

#undef KAVCLI_HELPER_CODE

}  // namespace

const char* resultName(std::int32_t code) {
  for (const auto& entry : kHelperCodeNames)
    if (entry.code == code) return entry.name;
  return geterrorstring(code);
}

}  // namespace kavcli
