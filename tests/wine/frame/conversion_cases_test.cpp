// The shared conversion and calcpmulpdiv case tables against Kavrilo.dll. Each row's arguments go
// into their slots exactly as its 32-bit slot values, bits above a narrow parameter's width
// included (and on x86-64 an upper half of junk), so the rows show what a client's call of the
// real DLL gets, and the 32-bit and the 64-bit DLL must give every row the same result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cases/conversion_cases.h"
#include "common/kavrilo_loader.h"
#include "frame/slot_call.h"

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

TEST(ConversionCases, EveryRowGivesItsResultThroughTheDll) {
  kav::test::KavriloLibrary dll;
  for (const kav_conversion_case& c : kav_conversion_cases) {
    const std::string name = exportName(c.export_id);
    const auto slots = kav::test::narrowSlots(c.slot);
    const kav::test::Slot returned = kav::test::callWithSlots(dll, name, slots.data());
    // A 16-bit result lives in AX only, a 32-bit one in EAX; the rest of the register is not part of it.
    const std::int32_t result = c.export_id == KAV_MAKES12BIT ? static_cast<std::int16_t>(returned & 0xFFFFu)
                                                               : static_cast<std::int32_t>(returned & 0xFFFFFFFFu);
    EXPECT_EQ(result, c.expected) << name << "(" << c.slot[0] << ", " << c.slot[1] << ", " << c.slot[2] << ", "
                                  << c.slot[3] << "): " << c.note;
  }
}

TEST(ConversionCases, EveryPmulPdivRowStoresItsPairThroughTheDll) {
  kav::test::KavriloLibrary dll;
  for (const kav_pmulpdiv_case& c : kav_pmulpdiv_cases) {
    std::int16_t pmul = 0x5A5A, pdiv = 0x5A5A;
    const kav::test::Slot slots[] = {kav::test::narrowSlot(c.amax),      kav::test::narrowSlot(c.pulse_div),
                                   kav::test::narrowSlot(c.ramp_div),  kav::test::narrowSlot(c.p_reduction_bits),
                                   kav::test::pointerSlot(&pmul),      kav::test::pointerSlot(&pdiv)};
    kav::test::callWithSlots(dll, "calcpmulpdiv", slots);
    EXPECT_EQ(pmul, c.pmul) << c.amax << " " << c.pulse_div << " " << c.ramp_div << ": " << c.note;
    EXPECT_EQ(pdiv, c.pdiv) << c.amax << " " << c.pulse_div << " " << c.ramp_div << ": " << c.note;
  }
}

}  // namespace
