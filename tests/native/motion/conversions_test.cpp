// The conversion exports and calcpmulpdiv against the shared table of cases.
#include <gtest/gtest.h>

#include <cstring>

#include "cases/conversion_cases.h"
#include "fp_traps.h"
#include "kavrilo.h"

namespace {

// The cast through uint16_t drops the upper half of the slot before the sign is read, so
// 0xFFFFFFFF and 0x0000FFFF both give -1.
std::int16_t s16(std::uint32_t slot) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(slot));
}
std::uint16_t u16(std::uint32_t slot) { return static_cast<std::uint16_t>(slot); }
std::uint8_t u8(std::uint32_t slot) { return static_cast<std::uint8_t>(slot); }

// Narrows the slots to the parameter widths of the chosen export and ignores the slots that export
// does not take. The second slot of the four Hz conversions is passed on as full 32 bits.
std::int32_t run(const kav_conversion_case& c) {
  const std::uint32_t* a = c.slot;
  switch (c.export_id) {
    case KAV_VMAX_CALC: return vmax_calc(s16(a[0]), a[1], u8(a[2]));
    case KAV_RHZ_CALC: return rhz_calc(s16(a[0]), a[1], u8(a[2]));
    case KAV_AMAX_CALC: return amax_calc(u16(a[0]), a[1], u8(a[2]), u8(a[3]));
    case KAV_DRHZ_CALC: return drhz_calc(s16(a[0]), a[1], u8(a[2]), u8(a[3]));
    case KAV_RHZ_FULLSTEP: return rhz_fullstep(s16(a[0]), u8(a[1]));
    case KAV_DRHZ_FULLSTEP: return drhz_fullstep(u16(a[0]), u8(a[1]));
    case KAV_MAKES24BIT: return makes24bit(u8(a[0]), u8(a[1]), u8(a[2]));
    case KAV_MAKES12BIT: return makes12bit(u8(a[0]), u8(a[1]));
  }
  // Records a failure and carries on, so a row with an unknown id fails even if it expects the 0
  // returned below.
  ADD_FAILURE() << "unknown export " << c.export_id;
  return 0;
}

TEST(Conversions, EveryCaseOfTheSharedTable) {
  for (const auto& c : kav_conversion_cases)
    EXPECT_EQ(run(c), c.expected) << "export " << c.export_id << " (" << c.slot[0] << ", "
                                  << c.slot[1] << ", " << c.slot[2] << ", " << c.slot[3]
                                  << "): " << c.note;
}

TEST(Conversions, PmulPdivOfTheSharedTable) {
  for (const auto& c : kav_pmulpdiv_cases) {
    float reduction;
    // Copies the bit pattern; a cast from the integer would convert its numeric value instead.
    std::memcpy(&reduction, &c.p_reduction_bits, sizeof reduction);
    // 0x5A5A marks both outputs, so a call that leaves one unwritten shows up as a mismatch
    // instead of passing on a leftover value.
    std::int16_t pmul = 0x5A5A, pdiv = 0x5A5A;
    calcpmulpdiv(u16(c.amax), u16(c.pulse_div), u16(c.ramp_div), reduction, &pmul, &pdiv);
    EXPECT_EQ(pmul, c.pmul) << c.amax << " " << c.pulse_div << " " << c.ramp_div << ": " << c.note;
    EXPECT_EQ(pdiv, c.pdiv) << c.amax << " " << c.pulse_div << " " << c.ramp_div << ": " << c.note;
  }
}

TEST(Conversions, NoRowRaisesAFloatingPointException) {
  // Must be constructed before the first conversion, so that both loops run under it.
  kav::test::TrappedFloatingPoint traps;
  for (const auto& c : kav_conversion_cases) (void)run(c);
  for (const auto& c : kav_pmulpdiv_cases) {
    float reduction;
    std::memcpy(&reduction, &c.p_reduction_bits, sizeof reduction);
    std::int16_t pmul, pdiv;
    calcpmulpdiv(u16(c.amax), u16(c.pulse_div), u16(c.ramp_div), reduction, &pmul, &pdiv);
  }
  // Floating-point exception flags stay set until cleared, so one check after both loops covers
  // all the rows. The results themselves are compared in the two tests above.
  EXPECT_EQ(fetestexcept(kav::test::TrappedFloatingPoint::kTraps), 0);
}

}  // namespace
