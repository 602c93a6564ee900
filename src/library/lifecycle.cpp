/*
 * Forwards load and unload to the subsystems; unloading runs notify before transport.
 */
#include "library/lifecycle.h"

namespace kav {

void libraryLoad() noexcept {
  motion::onLibraryLoad();
  transport::onLibraryLoad();
}

void libraryUnload() noexcept {
  notify::onLibraryUnload();
  transport::onLibraryUnload();
}

}  // namespace kav
