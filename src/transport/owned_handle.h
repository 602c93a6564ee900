// Owners of platform handles: each closes its handle through the platform that made it, once,
// on every path.
#pragma once
#include <utility>

#include "platform/platform.h"

namespace kav::transport {

template <class Handle, void (platform::Platform::*Close)(Handle)>
class Owned {
 public:
  Owned() = default;
  Owned(platform::Platform& owner, Handle handle) noexcept
      : owner_(handle == Handle::None ? nullptr : &owner), handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : owner_(other.owner_), handle_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      owner_ = other.owner_;
      handle_ = other.release();
    }
    return *this;
  }
  ~Owned() { reset(); }

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Handle::None; }
  platform::Platform* owner() const noexcept { return owner_; }

  void reset() noexcept {
    if (handle_ != Handle::None) (owner_->*Close)(handle_);
    handle_ = Handle::None;
    owner_ = nullptr;
  }
  Handle release() noexcept {
    owner_ = nullptr;
    return std::exchange(handle_, Handle::None);
  }

 private:
  platform::Platform* owner_ = nullptr;
  Handle handle_ = Handle::None;
};

using OwnedFile = Owned<platform::FileHandle, &platform::Platform::closeFile>;
using OwnedEvent = Owned<platform::EventHandle, &platform::Platform::closeEvent>;
using OwnedMutex = Owned<platform::MutexHandle, &platform::Platform::closeMutex>;
using OwnedMapping = Owned<platform::MappingHandle, &platform::Platform::closeSharedBlock>;
using OwnedThread = Owned<platform::ThreadHandle, &platform::Platform::closeThread>;

// Runs a platform call that makes a handle or a view. The platform may let std::bad_alloc escape;
// a call that could not allocate has made nothing, and gives the absent value instead, so that
// the step that asked for it fails with its own code.
template <class Make>
auto madeOrNone(Make&& make) noexcept -> decltype(make()) {
  try {
    return make();
  } catch (...) {
    return decltype(make()){};
  }
}

}  // namespace kav::transport
