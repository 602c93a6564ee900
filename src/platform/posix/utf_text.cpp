// The UTF-8/UTF-16 conversions of the Linux platform.
#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The range of `c` picks the shortest form; the lead byte's high bits give the length, and each
// later byte carries six bits. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One code point of UTF-8 from `text` at `i` (advanced past it); malformed input gives U+FFFD.
char32_t decodeUtf8(const std::string& text, std::size_t& i) {
  // Plain char may be signed, so without the cast bytes from 0x80 up could turn negative and fail
  // the range tests.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07u;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so the next call starts at it: E2 41 gives U+FFFD and
    // then 'A'.
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (byte(i++) & 0x3Fu);
  }
  if (c > 0x10FFFF || isHighSurrogate(c) || isLowSurrogate(c)) return kReplacement;
  return c;
}

}  // namespace

std::string narrowUtf16(const char16_t* text, std::size_t length) {
  std::string out;
  // A lower bound only, as one UTF-16 unit can need three bytes; the string grows when required.
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(text[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A half
      // without its partner becomes U+FFFD below.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Returns the number of units written, at most `capacity`, and adds no terminator; text that does
// not fit is dropped.
std::size_t widenUtf8(const std::string& text, char16_t* out, std::size_t capacity) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < capacity;) {
    const char32_t c = decodeUtf8(text, i);
    if (c < 0x10000) {
      out[n++] = static_cast<char16_t>(c);
    } else {
      // A surrogate pair is never split: with one unit of room left, the output ends before it.
      if (n + 2 > capacity) break;
      out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return n;
}

}  // namespace kav::platform::posix
