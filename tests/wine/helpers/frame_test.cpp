// KavriloHelpers.dll's frame as a client's loader sees it: exactly the helpers by name, imports
// of Kavrilo.dll and Windows' own DLLs only, and the stack and callee-saved registers left as the
// width's convention says (__stdcall clean-up on 32-bit x86; see frame/call_probe.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string>
#include <type_traits>

#include "common/kavrilo_loader.h"
#include "frame/pe_image.h"
#include "frame/call_probe.h"
#include "kavrilo/helpers.h"

namespace {

struct Helper {
  const char* name;
  unsigned tableParameters;
  unsigned declaredParameters;
  unsigned pointerMask;  // bit i: parameter i is a pointer
};

template <class F>
struct Declared;
template <class R, class... A>
struct Declared<R KAVRILO_CALL(A...) noexcept> {
  static constexpr unsigned count = sizeof...(A);
  static constexpr unsigned pointers() {
    unsigned mask = 0, bit = 1;
    ((mask |= std::is_pointer_v<A> ? bit : 0u, bit <<= 1), ...);
    return mask;
  }
};

const Helper kHelpers[] = {
#define KAVRILO_HELPER_EXPORT(name, parameters) \
  {#name, parameters, Declared<decltype(::name)>::count, Declared<decltype(::name)>::pointers()},
#include "kavrilo_helper_table.inc"
#undef KAVRILO_HELPER_EXPORT
};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(HelpersFrame, ExportsExactlyTheHelpersByName) {
  kav::test::KavriloLibrary dll("KavriloHelpers.dll");
  std::set<std::string> exported;
  for (const auto& entry : kav::test::readExports(dll.handle()).named) exported.insert(entry.name);
  std::set<std::string> expected;
  for (const Helper& helper : kHelpers) expected.insert(helper.name);
  EXPECT_EQ(exported, expected);
}

TEST(HelpersFrame, ImportsOnlyKavriloDllAndWindowsOwn) {
  static const std::set<std::string> allowed = {"KAVRILO.DLL", "KERNEL32.DLL", "MSVCRT.DLL"};
  kav::test::KavriloLibrary dll("KavriloHelpers.dll");
  std::set<std::string> imported;
  for (const auto& name : kav::test::readImportedDlls(dll.handle())) imported.insert(upper(name));
  EXPECT_EQ(imported.count("KAVRILO.DLL"), 1u);
  for (const auto& name : imported) EXPECT_EQ(allowed.count(name), 1u) << name;
}

// Called with no board open and zero arguments (a poll period of 0 is refused before anything
// else), every helper returns at once.
TEST(HelpersFrame, EveryHelperLeavesTheStackAsItsConventionSaysAndKeepsCalleeSavedRegisters) {
  kav::test::KavriloLibrary dll("KavriloHelpers.dll");
  static std::array<std::array<std::uint8_t, 256>, 8> scratch;
  for (const Helper& helper : kHelpers) {
    SCOPED_TRACE(helper.name);
    ASSERT_EQ(helper.declaredParameters, helper.tableParameters) << "helpers.h and the table differ";
    std::array<kav::test::Slot, 8> args{};
    for (unsigned i = 0; i < helper.declaredParameters; ++i) {
      const bool pointer = (helper.pointerMask >> i & 1u) != 0;
      if (!pointer)
        args[i] = kav::test::narrowSlot(0);
      else if (std::string(helper.name) != "kavrilo_wait")
        args[i] = kav::test::pointerSlot(scratch[i].data());
    }
    const void* function = reinterpret_cast<const void*>(GetProcAddress(dll.handle(), helper.name));
    ASSERT_NE(function, nullptr);
    kav::test::CallProbe seen{};
    kav::test::callProbed(function, args.data(), helper.declaredParameters, seen);
    EXPECT_EQ(seen.spAfterCall - seen.spBeforeCall, kav::test::kStackBytesRemovedPerParameter * helper.tableParameters);
    for (unsigned r = 0; r < kav::test::kCalleeSavedCount; ++r) {
      EXPECT_EQ(seen.calleeSaved[r], kav::test::calleeSavedSentinel(r)) << kav::test::kCalleeSavedNames[r];
    }
  }
}

}  // namespace
