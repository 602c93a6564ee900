// Conversions between Windows handles and the platform interface's opaque handle values.
// The absent handle (None, 0) stands for both NULL and INVALID_HANDLE_VALUE.
#pragma once
#include <cstdint>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace kav::platform::win32 {

// A handle is pointer-sized, 4 bytes on 32-bit and 8 on 64-bit Windows; the opaque values hold it whole.
static_assert(sizeof(std::uintptr_t) == sizeof(HANDLE), "opaque handles hold a HANDLE");

template <class Opaque>
Opaque toOpaque(HANDLE handle) noexcept {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Opaque::None;
  return static_cast<Opaque>(reinterpret_cast<std::uintptr_t>(handle));
}

template <class Opaque>
HANDLE toHandle(Opaque opaque) noexcept {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(opaque));
}

}  // namespace kav::platform::win32
