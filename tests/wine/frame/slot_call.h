// Calls an export of Kavrilo.dll by name with raw 32-bit stack slots, as a client's compiler
// pushes them (bits above a narrow parameter's width included), through the stack-checking
// thunk: the call must remove exactly its parameters from the stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/kavrilo_loader.h"
#include "frame/built_exports.h"
#include "frame/stdcall_probe.h"

namespace kav::test {

// The export table's parameter count of `name`; 0 if it is not built.
inline unsigned parameterCount(const std::string& name) {
  for (const auto& row : kBuiltExports) {
    if (name == row.name) return row.parameters;
  }
  return 0;
}

// Returns the call's EAX; `slots` holds one value per parameter.
inline std::uint32_t callWithSlots(const KavriloLibrary& dll, const std::string& name, const std::uint32_t* slots) {
  const unsigned count = parameterCount(name);
  const void* function = reinterpret_cast<const void*>(GetProcAddress(dll.handle(), name.c_str()));
  EXPECT_NE(function, nullptr) << name;
  if (function == nullptr || count == 0) return 0;
  StdcallProbe probe{};
  const std::uint32_t result = kavtest_call_stdcall(function, slots, count, &probe);
  EXPECT_EQ(probe.espAfterCall - probe.espBeforeCall, 4u * count) << name;
  return result;
}

}  // namespace kav::test
