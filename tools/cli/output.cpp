/*
 * Turns command results and board data into text and writes results to standard output. emit picks
 * between the two forms a command supplies, passing the values through toJson under --json and
 * otherwise writing the ready text unchanged.
 */
#include "output.h"

#include <cstdio>
#include <ctime>

namespace kavcli {

std::string toJson(const Value& value) {
  // Indent -1 keeps it on one line, true escapes non-ASCII, and the replace handler puts U+FFFD
  // for invalid UTF-8 where the default would throw.
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

Value boardText(const char* text) {
  std::string utf8;
  // A null pointer reads as empty text.
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x80) {
      utf8 += static_cast<char>(byte);
    } else {
      // Bytes from 0x80 up need two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(sinceEpoch % 1000));
  return text;
}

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
