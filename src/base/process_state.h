// Per-process state of the library (the device list, the registry slot, the connection) lives in
// a ProcessState: made on first use and never destroyed. The load steps may run before the
// static initialisers of other files (a shared object's constructor runs in link order), and the
// unload steps may run after the static destructors (a process's exit runs those first), so
// state that is an ordinary global could be used before it is built or after it is gone.
#pragma once
#include <new>
#include <utility>

namespace kav {

template <class T>
class ProcessState {
 public:
  template <class... Args>
  explicit ProcessState(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;
  ~ProcessState() = default;  // deliberately leaves T alive

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kav
