/*
 * Holds the process's one divisor cache and overwrites it for all motors at once.
 */
#include "motion/divisor_cache.h"

namespace kav::motion {

DivisorCache& divisorCache() noexcept {
  // The initializer is a constant, so code running during static initialization already finds the
  // defaults.
  static DivisorCache cache = kDefaultDivisorCache;
  return cache;
}

void setGlobalParam(DivisorCache& cache, std::uint32_t clk, std::uint8_t pulseDiv,
                    std::uint8_t rampDiv, float pReduction) noexcept {
  cache.clockFrequency = clk;
  cache.pulseDiv.fill(pulseDiv);
  cache.rampDiv.fill(rampDiv);
  cache.pReduction = pReduction;
}

}  // namespace kav::motion
