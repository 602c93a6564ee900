// The load and unload steps of the library, run once per process by its entry point (DllMain in
// dll_entry.cpp, the shared object's constructor and destructor in so_entry.cpp) and by tests.
// Each subsystem declares its own part of the steps in its own directory; these run them in order.
#pragma once
#include "motion/motion_lifecycle.h"
#include "transport/transport_lifecycle.h"

namespace kav {

void libraryLoad() noexcept;
void libraryUnload() noexcept;

}  // namespace kav
