// The shared conversion and calcpmulpdiv case tables against Kavrilo.dll. Each row's arguments go
// on the stack exactly as its 32-bit slot values, bits above a narrow parameter's width included,
// so the rows show what a client's call of the real DLL gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cases/conversion_cases.h"
#include "common/kavrilo_loader.h"
#include "frame/built_exports.h"
#include "frame/stdcall_probe.h"

namespace {

const char* exportName(kav_conversion_export id) {
  switch (id) {
    case KAV_VMAX_CALC: return "vmax_calc";
    case KAV_RHZ_CALC: return "rhz_calc";
    case KAV_AMAX_CALC: return "amax_calc";
    case KAV_DRHZ_CALC: return "drhz_calc";
    case KAV_RHZ_FULLSTEP: return "rhz_fullstep";
    case KAV_DRHZ_FULLSTEP: return "drhz_fullstep";
    case KAV_MAKES24BIT: return "makes24bit";
    case KAV_MAKES12BIT: return "makes12bit";
  }
  return "";
}

unsigned parameterCount(const std::string& name) {
  for (const auto& row : kavtest::kBuiltExports) {
    if (name == row.name) return row.parameters;
  }
  return 0;
}

// Calls `name` with `slots` through the stack-checking thunk; the call must clean up after itself.
std::uint32_t callWithSlots(const kavtest::KavriloLibrary& dll, const std::string& name, const std::uint32_t* slots) {
  const unsigned count = parameterCount(name);
  const void* function = reinterpret_cast<const void*>(GetProcAddress(dll.handle(), name.c_str()));
  EXPECT_NE(function, nullptr) << name;
  if (function == nullptr || count == 0) return 0;
  kavtest::StdcallProbe probe{};
  const std::uint32_t result = kavtest_call_stdcall(function, slots, count, &probe);
  EXPECT_EQ(probe.espAfterCall - probe.espBeforeCall, 4u * count) << name;
  return result;
}

TEST(ConversionCases, EveryRowGivesItsResultThroughTheDll) {
  kavtest::KavriloLibrary dll;
  for (const kav_conversion_case& c : kav_conversion_cases) {
    const std::string name = exportName(c.export_id);
    const std::uint32_t eax = callWithSlots(dll, name, c.slot);
    // A 16-bit result lives in AX only; the rest of EAX is not part of it.
    const std::int32_t result = c.export_id == KAV_MAKES12BIT ? static_cast<std::int16_t>(eax & 0xFFFFu)
                                                               : static_cast<std::int32_t>(eax);
    EXPECT_EQ(result, c.expected) << name << "(" << c.slot[0] << ", " << c.slot[1] << ", " << c.slot[2] << ", "
                                  << c.slot[3] << "): " << c.note;
  }
}

TEST(ConversionCases, EveryPmulPdivRowStoresItsPairThroughTheDll) {
  kavtest::KavriloLibrary dll;
  for (const kav_pmulpdiv_case& c : kav_pmulpdiv_cases) {
    std::int16_t pmul = 0x5A5A, pdiv = 0x5A5A;
    const std::uint32_t slots[] = {c.amax, c.pulse_div, c.ramp_div, c.p_reduction_bits,
                                   static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&pmul)),
                                   static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&pdiv))};
    callWithSlots(dll, "calcpmulpdiv", slots);
    EXPECT_EQ(pmul, c.pmul) << c.amax << " " << c.pulse_div << " " << c.ramp_div << ": " << c.note;
    EXPECT_EQ(pdiv, c.pdiv) << c.amax << " " << c.pulse_div << " " << c.ramp_div << ": " << c.note;
  }
}

}  // namespace
