#include "motion/divisor_cache.h"

#include <atomic>

namespace kav::motion {
namespace {

DivisorCache& processCache() noexcept {
  static DivisorCache cache = kDefaultDivisorCache;
  return cache;
}

// The cache of the calling thread's call, set and cleared around it by the export layer; read
// only once some thread has used another one, so that a process using only the contract's
// connection touches no thread-local storage.
thread_local DivisorCache* cacheInUse = nullptr;
std::atomic<bool> otherCachesUsed{false};

}  // namespace

DivisorCache& divisorCache() noexcept {
  if (!otherCachesUsed.load(std::memory_order_relaxed)) return processCache();
  return cacheInUse ? *cacheInUse : processCache();
}

void useDivisorCache(DivisorCache* cache) noexcept {
  if (cache == nullptr && !otherCachesUsed.load(std::memory_order_relaxed)) return;
  otherCachesUsed.store(true, std::memory_order_relaxed);
  cacheInUse = cache;
}

void setGlobalParam(DivisorCache& cache, std::uint32_t clk, std::uint8_t pulseDiv,
                    std::uint8_t rampDiv, float pReduction) noexcept {
  cache.clockFrequency = clk;
  cache.pulseDiv.fill(pulseDiv);
  cache.rampDiv.fill(rampDiv);
  cache.pReduction = pReduction;
}

}  // namespace kav::motion
