// Every built export, called with no board open, leaves the stack and the callee-saved registers
// as its width's convention says: on 32-bit x86 it removes exactly 4 bytes per parameter and keeps
// EBX, ESI and EDI (__stdcall); on x86-64 it removes nothing and keeps RBX, RSI, RDI, R12 to R15
// and XMM6 to XMM15, whatever the upper halves of its 32-bit parameters hold.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <type_traits>

#include "common/kavrilo_loader.h"
#include "frame/built_exports.h"
#include "frame/call_probe.h"

namespace {

constexpr std::size_t kMaxParameters = 16;

// Which parameters of a prototype are pointers: those get writable scratch memory, the others 0.
struct Parameters {
  std::size_t count;
  std::array<bool, kMaxParameters> isPointer;
};

template <class F>
struct ParametersOf;
template <class R, class... A>
struct ParametersOf<R KAVRILO_CALL(A...) noexcept> {
  static_assert(sizeof...(A) <= kMaxParameters, "raise kMaxParameters");
  static constexpr Parameters value{sizeof...(A), {std::is_pointer_v<A>...}};
};

struct Probe {
  const char* name;
  unsigned tableParameters;
  Parameters declared;
};

// One row per built export: its table entry beside what kavrilo.h declares for it.
const Probe kProbes[] = {
#define KAVRILO_EXPORT(ordinal, name, parameters) {#name, parameters, ParametersOf<decltype(::name)>::value},
#include "kavrilo_export_table.inc"
#undef KAVRILO_EXPORT
};

TEST(StackCleanup, EveryExportLeavesTheStackAsItsConventionSaysAndKeepsCalleeSavedRegisters) {
  kav::test::KavriloLibrary dll;
  // Out parameters, texts and buffers all land here; zeroed, so a text argument is "".
  static std::array<std::array<std::uint8_t, 4096>, kMaxParameters> scratch;
  for (const Probe& probe : kProbes) {
    SCOPED_TRACE(probe.name);
    ASSERT_EQ(probe.declared.count, probe.tableParameters) << "kavrilo.h and the export table differ";
    for (auto& block : scratch) block.fill(0);
    std::array<kav::test::Slot, kMaxParameters> args{};
    for (std::size_t i = 0; i < probe.declared.count; ++i) {
      args[i] = probe.declared.isPointer[i] ? kav::test::pointerSlot(scratch[i].data()) : kav::test::narrowSlot(0);
    }
    const void* function = reinterpret_cast<const void*>(GetProcAddress(dll.handle(), probe.name));
    ASSERT_NE(function, nullptr);

    kav::test::CallProbe seen{};
    kav::test::callProbed(function, args.data(), static_cast<std::uint32_t>(probe.declared.count), seen);

    EXPECT_EQ(seen.spAfterCall - seen.spBeforeCall, kav::test::kStackBytesRemovedPerParameter * probe.tableParameters);
    for (unsigned r = 0; r < kav::test::kCalleeSavedCount; ++r) {
      EXPECT_EQ(seen.calleeSaved[r], kav::test::calleeSavedSentinel(r)) << kav::test::kCalleeSavedNames[r];
    }
  }
}

}  // namespace
