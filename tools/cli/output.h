// Printing a command's result: with --json one line of JSON of its values, else its text; and
// the JSON form of values the board hands over.
#pragma once
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "options.h"

namespace kavcli {

// What a command found or did, in the order its members were added.
using Value = nlohmann::ordered_json;

// Compact JSON on one line, ASCII only: everything else travels as \u escapes.
std::string toJson(const Value& value);

// A board string is 8-bit text of unknown code page: each byte becomes the code point of the
// same number (Latin-1), so the JSON stays valid whatever the board sends.
Value boardText(const char* text);

// "2026-12-24T12:25:08.125Z": a moment in UTC, to the millisecond.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

void emit(const Options& options, const Value& values, const std::string& text);

// Hexadecimal byte text: "0x00 0x41".
std::string hexBytes(const unsigned char* bytes, std::size_t count);

}  // namespace kavcli
