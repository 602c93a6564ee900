// Calls an export of Kavrilo.dll by name with raw argument slots, as a client's compiler places
// them (bits above a narrow parameter's width included), through the probe thunk: the call must
// leave the stack as the width's convention says (on 32-bit x86 remove exactly its parameters).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/kavrilo_loader.h"
#include "frame/built_exports.h"
#include "frame/call_probe.h"

namespace kav::test {

// The export table's parameter count of `name`; 0 if it is not built.
inline unsigned parameterCount(const std::string& name) {
  for (const auto& row : kBuiltExports) {
    if (name == row.name) return row.parameters;
  }
  return 0;
}

// Returns the call's EAX (RAX); `slots` holds one value per parameter.
inline Slot callWithSlots(const KavriloLibrary& dll, const std::string& name, const Slot* slots) {
  const unsigned count = parameterCount(name);
  const void* function = reinterpret_cast<const void*>(GetProcAddress(dll.handle(), name.c_str()));
  EXPECT_NE(function, nullptr) << name;
  if (function == nullptr || count == 0) return 0;
  CallProbe probe{};
  const Slot result = callProbed(function, slots, count, probe);
  EXPECT_EQ(probe.spAfterCall - probe.spBeforeCall, kStackBytesRemovedPerParameter * count) << name;
  return result;
}

// The 32-bit slot values of a case table row, as narrow parameters' slots.
template <std::size_t N>
std::array<Slot, N> narrowSlots(const std::uint32_t (&values)[N]) {
  std::array<Slot, N> slots{};
  for (std::size_t i = 0; i < N; ++i) slots[i] = narrowSlot(values[i]);
  return slots;
}

}  // namespace kav::test
