// The divisor cache: the TMC428 clock and every motor's pulse and ramp divisor exponents, which
// the unit conversions of the motion commands use. One per process; no lock (clients make their
// calls one at a time).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kav::motion {

inline constexpr std::size_t kMotorCount = 3;
inline constexpr std::uint8_t kDefaultDivisor = 5;

struct DivisorCache {
  std::uint32_t clockFrequency;  // Hz
  std::array<std::uint8_t, kMotorCount> rampDiv;
  std::array<std::uint8_t, kMotorCount> pulseDiv;
  float pReduction;  // applied to the ideal p of the pmul/pdiv search
};

inline constexpr DivisorCache kDefaultDivisorCache{
    12000000,
    {kDefaultDivisor, kDefaultDivisor, kDefaultDivisor},
    {kDefaultDivisor, kDefaultDivisor, kDefaultDivisor},
    0.05f};

// The cache of the board the calling thread's call acts on.
DivisorCache& divisorCache() noexcept;

// Makes `cache` the one the calling thread's calls use (nullptr: the process's own). The caller
// keeps it alive while it is in use.
void useDivisorCache(DivisorCache* cache) noexcept;

// Every motor gets the same divisors; nothing is checked.
void setGlobalParam(DivisorCache& cache, std::uint32_t clk, std::uint8_t pulseDiv,
                    std::uint8_t rampDiv, float pReduction) noexcept;

// Motor numbers other than 0, 1 and 2 address motor 0, on the chip and in the cache.
constexpr std::size_t cacheEntry(std::uint8_t motor) { return motor < kMotorCount ? motor : 0; }
constexpr bool hasOwnCacheEntry(std::uint8_t motor) { return motor < kMotorCount; }

// The TMC428 motor-address bits (6..5 of the address byte) of a motor number.
constexpr std::uint8_t motorSelector(std::uint8_t motor) {
  return motor == 1 ? 0x20 : motor == 2 ? 0x40 : 0x00;
}

}  // namespace kav::motion
