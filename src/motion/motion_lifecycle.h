// The motion layer's part of the library's load step (src/library/lifecycle.h runs it).
#pragma once

namespace kav::motion {

void onLibraryLoad() noexcept;  // the divisor cache takes its defaults

}  // namespace kav::motion
