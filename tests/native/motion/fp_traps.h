// Client programs may unmask floating-point exceptions (Delphi programs unmask invalid
// operation, division by zero and overflow). While a TrappedFloatingPoint lives, raising one
// of them stops the test with SIGFPE.
#pragma once
#include <fenv.h>

namespace kav::test {

class TrappedFloatingPoint {
 public:
  static constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
  TrappedFloatingPoint() {
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(kTraps);
  }
  ~TrappedFloatingPoint() { fedisableexcept(kTraps); }
  TrappedFloatingPoint(const TrappedFloatingPoint&) = delete;
  TrappedFloatingPoint& operator=(const TrappedFloatingPoint&) = delete;
};

}  // namespace kav::test
