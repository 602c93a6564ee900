#include "library/lifecycle.h"

namespace kav::transport {

void onLibraryLoad() noexcept {}
void onLibraryUnload() noexcept {}

}  // namespace kav::transport
