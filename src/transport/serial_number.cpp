/*
 * Tells a real serial string from a returned descriptor 0 by comparing just the code units that
 * the descriptor query wrote.
 */
#include "transport/serial_number.h"

namespace kav::transport {

namespace {
constexpr char16_t kUnwritten = 0xFFFF;
}

std::size_t languageIdLength(const platform::HidString& languageIds) noexcept {
  // Scans backwards, so a 0 between identifiers still counts: 0x0409, 0, 0xFFFF stops at j = 1 and
  // returns 1.
  for (std::size_t j = languageIds.size(); j-- > 0;) {
    if (languageIds[j] != kUnwritten) return languageIds[j] == 0 ? j : j + 1;
  }
  return 0;
}

bool isSerialNumber(const platform::HidString& serial,
                    const platform::HidString& languageIds) noexcept {
  const std::size_t n = languageIdLength(languageIds);
  for (std::size_t i = 0; i < n; ++i)
    if (serial[i] != languageIds[i]) return true;
  return false;
}

std::size_t textLength(const platform::HidString& text) noexcept {
  std::size_t n = 0;
  while (n < text.size() && text[n] != 0) ++n;
  return n;
}

}  // namespace kav::transport
