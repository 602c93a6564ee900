// The name of every result code the tool can meet: the library's own codes and the helpers'.
#pragma once
#include <cstdint>

namespace kavcli {

// "ERR_USB_READ_TIMEOUT", "KAVRILO_ERR_WAIT_TIMEOUT", or "UNKNOWN ERROR CODE" for a value that is
// neither; never null. geterrorstring() alone knows only the library's codes.
const char* resultName(std::int32_t code);

}  // namespace kavcli
