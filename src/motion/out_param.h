// A client's out parameter of any width the motion exports use, or none: lets one decoding
// routine serve exports whose out values are 8, 16 or 32 bits wide, signed or not.
#pragma once
#include <cstdint>
#include <variant>

#include "motion/bit_fields.h"

namespace kav::motion {

class OutParam {
 public:
  constexpr OutParam() = default;  // discards what is stored
  constexpr OutParam(std::uint8_t* p) : target_(p) {}
  constexpr OutParam(std::uint16_t* p) : target_(p) {}
  constexpr OutParam(std::int16_t* p) : target_(p) {}
  constexpr OutParam(std::int32_t* p) : target_(p) {}
  constexpr OutParam(std::uint32_t* p) : target_(p) {}

  // Stores the low bits of `bits` that the target holds, as two's complement where it is signed.
  void store(std::uint32_t bits) const noexcept {
    if (auto p = std::get_if<std::uint8_t*>(&target_))
      **p = static_cast<std::uint8_t>(bits);
    else if (auto q = std::get_if<std::uint16_t*>(&target_))
      **q = static_cast<std::uint16_t>(bits);
    else if (auto r = std::get_if<std::int16_t*>(&target_))
      **r = asInt16(bits);
    else if (auto s = std::get_if<std::int32_t*>(&target_))
      **s = signExtend(bits, 32);
    else if (auto t = std::get_if<std::uint32_t*>(&target_))
      **t = bits;
  }

 private:
  std::variant<std::monostate, std::uint8_t*, std::uint16_t*, std::int16_t*, std::int32_t*,
               std::uint32_t*>
      target_;
};

// An argument of any width, kept as the bits of its 32-bit slot.
struct Arg {
  constexpr Arg(std::int32_t v) : bits(static_cast<std::uint32_t>(v)) {}
  constexpr Arg(std::uint32_t v) : bits(v) {}
  std::uint32_t bits;
};

}  // namespace kav::motion
