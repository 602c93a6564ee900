#include "library/lifecycle.h"

namespace kav::notify {

void onLibraryUnload() noexcept {}

}  // namespace kav::notify
