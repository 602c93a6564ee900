// Printing a read command's result: the JSON form of its values with --json, else its text.
#pragma once
#include <string>

#include "options.h"
#include "value.h"

namespace kavcli {

void emit(const Options& options, const Value& values, const std::string& text);

// Hexadecimal byte text: "0x00 0x41".
std::string hexBytes(const unsigned char* bytes, std::size_t count);

}  // namespace kavcli
