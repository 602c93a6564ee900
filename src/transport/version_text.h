// The release number as the board's version text: "V" major "." minor, two upper-case hex
// digits each ("V01.02" for 0x0102).
#pragma once
#include <array>
#include <cstdint>

namespace kav::transport {

using VersionText = std::array<char, 8>;  // "Vxx.yy" and its terminator

inline constexpr const char* kNoVersionText = "00.00";

VersionText composeVersionText(std::uint16_t versionNumber) noexcept;

}  // namespace kav::transport
