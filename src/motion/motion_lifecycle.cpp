#include "library/lifecycle.h"

namespace kav::motion {

void onLibraryLoad() noexcept {}

}  // namespace kav::motion
