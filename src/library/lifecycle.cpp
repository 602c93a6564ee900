#include "library/lifecycle.h"

#include "library/boards.h"

namespace kav {

void libraryLoad() noexcept {
  motion::onLibraryLoad();
  transport::onLibraryLoad();
}

void libraryUnload() noexcept {
  notify::onLibraryUnload();
  closeEveryBoard();  // their slots go back while the registry is still mapped
  transport::onLibraryUnload();
}

}  // namespace kav
