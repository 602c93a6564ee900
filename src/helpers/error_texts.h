// What a user can do about a result code: one short clause per code (lower case, no final full
// stop, so that it can follow the code's name after a colon or semicolon).
#pragma once
#include <cstdint>

namespace kav::helpers {

// Constant text for any code; codes this library never returns get a text that says so.
const char* errorText(std::int32_t code) noexcept;

}  // namespace kav::helpers
