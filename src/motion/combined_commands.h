// The commands that carry more than one register value in one exchange: a_max with its matching
// pmul/pdiv ('a'), the targets of all three motors (0x80), and the actual positions and
// velocities of all three motors ('l').
#pragma once
#include <cstdint>

namespace kav::motion {

// a_max from `accel` Hz/s, with the pmul/pdiv pair the search finds for it.
std::int32_t setAmax(std::uint8_t motor, std::uint16_t accel, std::uint8_t* status,
                     std::uint32_t timeout);

std::int32_t setXyzTarget(std::uint8_t motors, std::int32_t target0, std::int32_t target1,
                          std::int32_t target2, std::uint8_t* status, std::uint32_t timeout);

std::int32_t getXvActual(std::int32_t* x0, std::int32_t* x1, std::int32_t* x2, std::int16_t* hz0,
                         std::int16_t* hz1, std::int16_t* hz2, std::uint8_t* status,
                         std::uint32_t timeout);

}  // namespace kav::motion
