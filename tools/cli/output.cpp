#include "output.h"

#include <cstdio>

namespace kavcli {

void emit(const Options& options, const Value& values, const std::string& text) {
  const std::string out = options.json ? toJson(values) + '\n' : text;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

std::string hexBytes(const unsigned char* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, i ? " 0x%02X" : "0x%02X", bytes[i]);
    text += hex;
  }
  return text;
}

}  // namespace kavcli
