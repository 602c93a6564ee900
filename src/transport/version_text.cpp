/*
 * Formats each byte of the release number as two table digits, high nibble first.
 */
#include "transport/version_text.h"

namespace kav::transport {

VersionText composeVersionText(std::uint16_t versionNumber) noexcept {
  constexpr char kHex[] = "0123456789ABCDEF";
  const unsigned major = (versionNumber >> 8) & 0xFFu;
  const unsigned minor = versionNumber & 0xFFu;
  // 0x1A2B gives "V1A.2B"; the second '\0' fills the eighth element.
  return VersionText{
      'V', kHex[major >> 4], kHex[major & 0xFu], '.', kHex[minor >> 4], kHex[minor & 0xFu], '\0',
      '\0'};
}

}  // namespace kav::transport
