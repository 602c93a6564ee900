#include "motion/motion_lifecycle.h"
#include "motion/divisor_cache.h"

namespace kav::motion {

void onLibraryLoad() noexcept { divisorCache() = kDefaultDivisorCache; }

}  // namespace kav::motion
