// Straight-line moves of several motors: each motor's v_max and a_max scaled by its share of the
// longest travel, within its own, so that the motors start together, keep to the line and
// arrive together. Pure, over the library's rate conversions.
#pragma once
#include <cstdint>
#include <cstddef>

namespace kav::helpers {

// Each of `count` motors' v_max and a_max for the line, from its travel (microsteps, either way)
// and its own rates, which no motor runs above; a motor that does not travel keeps its own.
// False, with nothing written, when a travelling motor's own v_max or a_max is 0.
bool planLine(std::size_t count, const std::int32_t* travel, const std::int32_t* ownVmaxHz,
              const std::int32_t* ownAmaxHzPerS, std::uint8_t pulseDiv, std::uint8_t rampDiv,
              std::int32_t* vmaxHz, std::int32_t* amaxHzPerS);

}  // namespace kav::helpers
