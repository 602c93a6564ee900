// Nothing but a result may cross the export boundary: every export runs its routine through
// `guarded`, which turns any escaping exception (in practice std::bad_alloc) into the export's
// failure value.
#pragma once
#include <utility>

namespace kav {

template <class Routine, class Result>
Result guarded(Result onFailure, Routine&& routine) noexcept {
  try {
    return std::forward<Routine>(routine)();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace kav
