// Calls a __stdcall function with a given row of 32-bit arguments and records what the call did
// to the stack pointer and to the registers the callee must preserve.
#pragma once

#include <cstdint>

namespace kav::test {

struct StdcallProbe {
  std::uint32_t espBeforeCall;  // with the arguments pushed
  std::uint32_t espAfterCall;
  std::uint32_t ebx, esi, edi;  // after the call; set to the sentinels below before it
};

inline constexpr std::uint32_t kEbxSentinel = 0x5EB15EB1u;
inline constexpr std::uint32_t kEsiSentinel = 0x6E516E51u;
inline constexpr std::uint32_t kEdiSentinel = 0x7ED17ED1u;

}  // namespace kav::test

// Pushes args[count-1] .. args[0] (so args[0] lies nearest the return address), calls `function`,
// and returns its EAX. The stack is 16-byte aligned at the call.
extern "C" std::uint32_t kavtest_call_stdcall(const void* function, const std::uint32_t* args,
                                              std::uint32_t count, kav::test::StdcallProbe* probe);
