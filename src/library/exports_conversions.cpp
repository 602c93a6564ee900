// Exports of the conversion family: unit conversions, the pmul/pdiv search, the divisor
// settings and the sign extension of register fields. None talks to the board, and all but
// setglobalparam (the divisor cache, shared with the board commands) are pure.
#include "kavrilo.h"
#include "library/export_guard.h"
#include "motion/bit_fields.h"
#include "motion/conversions.h"
#include "motion/divisor_cache.h"

namespace km = kav::motion;

extern "C" {

// The guard deduces its result type from the first argument, so int32_t{0} fixes both the type
// returned and the value given when the routine throws. A failure therefore has no code of its own
// here.
KAVRILO_API int32_t KAVRILO_CALL vmax_calc(int16_t hz, uint32_t clk, uint8_t pulse_div) noexcept {
  return kav::guarded(int32_t{0}, [&] { return km::vmaxCalc(hz, clk, pulse_div); });
}
KAVRILO_API int32_t KAVRILO_CALL rhz_calc(int16_t v, uint32_t clk, uint8_t pulse_div) noexcept {
  return kav::guarded(int32_t{0}, [&] { return km::rhzCalc(v, clk, pulse_div); });
}
KAVRILO_API int32_t KAVRILO_CALL amax_calc(uint16_t accel, uint32_t clk, uint8_t pulse_div, uint8_t ramp_div) noexcept {
  return kav::guarded(int32_t{0}, [&] { return km::amaxCalc(accel, clk, pulse_div, ramp_div); });
}
KAVRILO_API int32_t KAVRILO_CALL drhz_calc(int16_t a, uint32_t clk, uint8_t pulse_div, uint8_t ramp_div) noexcept {
  return kav::guarded(int32_t{0}, [&] { return km::drhzCalc(a, clk, pulse_div, ramp_div); });
}
KAVRILO_API int32_t KAVRILO_CALL rhz_fullstep(int16_t rhz, uint8_t usrs) noexcept {
  return kav::guarded(int32_t{0}, [&] { return km::rhzFullstep(rhz, usrs); });
}
KAVRILO_API int32_t KAVRILO_CALL drhz_fullstep(uint16_t drhz, uint8_t usrs) noexcept {
  return kav::guarded(int32_t{0}, [&] { return km::drhzFullstep(drhz, usrs); });
}
// The search result is held in a local first, so an exception leaves both of the caller's values
// as they were. With no result to return, the client is not told of it.
KAVRILO_API void KAVRILO_CALL calcpmulpdiv(uint16_t amax, uint16_t pulse_div, uint16_t ramp_div, float p_reduction, int16_t* pmul, int16_t* pdiv) noexcept {
  kav::guarded([&] { const km::PmulPdiv found = km::calcPmulPdiv(amax, pulse_div, ramp_div, p_reduction); *pmul = found.pmul; *pdiv = found.pdiv; });
}
// Waits for the lock without limit, so the settings never change in the middle of a board command.
// Called from a completion routine inside another library call, it is refused and silently changes
// nothing.
KAVRILO_API void KAVRILO_CALL setglobalparam(uint32_t clk, uint8_t pulse_div, uint8_t ramp_div, float p_reduction) noexcept {
  kav::exclusive([&] { km::setGlobalParam(km::divisorCache(), clk, pulse_div, ramp_div, p_reduction); });
}
KAVRILO_API int32_t KAVRILO_CALL makes24bit(uint8_t hi, uint8_t mid, uint8_t lo) noexcept {
  return kav::guarded(int32_t{0}, [&] { return km::makes24bit(hi, mid, lo); });
}
// The failure value is int16_t{0}, not int32_t{0} as in makes24bit, so that the deduced type
// matches this export's narrower result.
KAVRILO_API int16_t KAVRILO_CALL makes12bit(uint8_t hi, uint8_t lo) noexcept {
  return kav::guarded(int16_t{0}, [&] { return km::makes12bit(hi, lo); });
}

}
