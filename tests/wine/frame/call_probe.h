// Calls an export with a given row of argument slots, placed exactly as a client's compiler
// places them, and records what the call did to the stack pointer and to the registers the
// callee must preserve.
//
//   32-bit x86 (__stdcall): every slot is 4 bytes on the stack, args[0] nearest the return
//   address; the callee removes them. Callee-saved: EBX, ESI, EDI (and EBP, which the probe's
//   own frame needs back).
//   x86-64 (Windows' one convention): slots 0 to 3 in RCX, RDX, R8 and R9, and the same bits in
//   XMM0 to XMM3, where a float parameter is read from; the rest on the stack above the 32 bytes
//   of home space; the caller removes them. Callee-saved: RBX, RSI, RDI, R12 to R15, XMM6 to
//   XMM15 (and RBP). A 32-bit parameter's register or slot may carry anything in its upper half.
#pragma once

#include <cstdint>

namespace kav::test {

#if defined(__i386__)
inline constexpr const char* kCalleeSavedNames[] = {"ebx", "esi", "edi"};
// __stdcall: the callee removes 4 bytes per parameter.
inline constexpr unsigned kStackBytesRemovedPerParameter = 4;
#elif defined(__x86_64__)
inline constexpr const char* kCalleeSavedNames[] = {"rbx",  "rsi",  "rdi",  "r12",   "r13",   "r14",
                                                    "r15",  "xmm6", "xmm7", "xmm8",  "xmm9",  "xmm10",
                                                    "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"};
// The caller removes the arguments: the callee leaves the stack pointer as it found it.
inline constexpr unsigned kStackBytesRemovedPerParameter = 0;
#else
#error "the call probe is x86 or x86-64 code"
#endif
inline constexpr unsigned kCalleeSavedCount = sizeof kCalleeSavedNames / sizeof kCalleeSavedNames[0];

// One parameter's register or stack slot: 4 bytes on 32-bit x86, 8 on x86-64.
using Slot = std::uintptr_t;

// The layout is shared with the assembly in call_probe.cpp.
struct CallProbe {
  Slot spBeforeCall;  // at the call, with the arguments in place
  Slot spAfterCall;
  // The callee-saved registers, in kCalleeSavedNames order: loaded before the call (the
  // sentinels that callProbed puts here), stored again after it. XMM registers: the low 64 bits.
  Slot calleeSaved[kCalleeSavedCount];
};

}  // namespace kav::test

// Places args[0] .. args[count-1] as the convention above says, calls `function` with the stack
// 16-byte aligned, and returns its EAX (RAX).
extern "C" kav::test::Slot kavtest_call_probed(const void* function, const kav::test::Slot* args,
                                             std::uint32_t count, kav::test::CallProbe* probe);

namespace kav::test {

// A recognisable value per register, different in every half.
inline Slot calleeSavedSentinel(unsigned index) {
  const std::uint32_t low = 0x5EB10000u + index * 0x1111u;
#if defined(__x86_64__)
  return (static_cast<Slot>(0xC0DE0000u + index) << 32) | low;
#else
  return low;
#endif
}

// Calls `function` through the probe with fresh sentinels in the callee-saved registers.
inline Slot callProbed(const void* function, const Slot* args, std::uint32_t count, CallProbe& probe) {
  probe = CallProbe{};
  for (unsigned i = 0; i < kCalleeSavedCount; ++i) probe.calleeSaved[i] = calleeSavedSentinel(i);
  return kavtest_call_probed(function, args, count, &probe);
}

// The slot of a parameter 32 bits wide or narrower: on x86-64, with bits in its upper half that
// a caller may leave there and the callee must not read.
inline Slot narrowSlot(std::uint32_t value) {
#if defined(__x86_64__)
  return (static_cast<Slot>(0xA5A5F00Du) << 32) | value;
#else
  return value;
#endif
}

inline Slot pointerSlot(const void* pointer) { return reinterpret_cast<Slot>(pointer); }

}  // namespace kav::test
