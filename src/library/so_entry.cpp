// The shared object's load and unload steps.
#include "library/lifecycle.h"

namespace {

__attribute__((constructor)) void kavriloLoad() { kav::libraryLoad(); }
__attribute__((destructor)) void kavriloUnload() { kav::libraryUnload(); }

}  // namespace
