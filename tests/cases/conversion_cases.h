/*
 * conversion_cases.h - cases for the exports that convert without talking to the board:
 * vmax_calc, rhz_calc, amax_calc, drhz_calc, rhz_fullstep, drhz_fullstep, makes24bit,
 * makes12bit and calcpmulpdiv. Plain C data, no test framework: the native suite and the
 * Windows test program (against Kavrilo.dll) run the same rows and must get the same results.
 *
 * kav_conversion_cases: `slot` holds the arguments in parameter order as the 32-bit values of
 * their stack slots; an export uses only the low 8 or 16 bits of a narrow parameter, so a slot
 * may carry bits above the parameter's width (those rows check that they are ignored). A caller
 * that passes the arguments through the C prototypes converts each slot to the parameter's type
 * (int16_t, uint16_t, uint8_t: the low bits). Unused slots are 0. `expected` is the result;
 * makes12bit's 16-bit result is compared as int16_t.
 *
 * kav_pmulpdiv_cases: calcpmulpdiv's inputs (the float p_reduction as its IEEE bit pattern, so
 * that NaN and infinities travel exactly) and the pmul and pdiv it must store.
 *
 * The defaults of the divisor cache are clock 12000000 Hz, divisors 5 and 5, reduction 0.05
 * (bits 0x3D4CCCCD); rows marked "defaults" use them.
 */
#ifndef KAVRILO_TESTS_CONVERSION_CASES_H
#define KAVRILO_TESTS_CONVERSION_CASES_H

#include <stdint.h>

enum kav_conversion_export {
  KAV_VMAX_CALC,     /* hz, clk, pulse_div */
  KAV_RHZ_CALC,      /* v, clk, pulse_div */
  KAV_AMAX_CALC,     /* accel, clk, pulse_div, ramp_div */
  KAV_DRHZ_CALC,     /* a, clk, pulse_div, ramp_div */
  KAV_RHZ_FULLSTEP,  /* rhz, usrs */
  KAV_DRHZ_FULLSTEP, /* drhz, usrs */
  KAV_MAKES24BIT,    /* hi, mid, lo */
  KAV_MAKES12BIT     /* hi, lo */
};

struct kav_conversion_case {
  enum kav_conversion_export export_id;
  uint32_t slot[4];
  int32_t expected;
  const char* note;
};

#define KAV_CLK    12000000u
#define KAV_NEG(v) ((uint32_t)(int32_t)(v)) /* a negative argument as its slot value */

static const struct kav_conversion_case kav_conversion_cases[] = {
    /* vmax_calc: nearest(2^pulse_div * hz * 65536 / clk) */
    {KAV_VMAX_CALC, {1000, KAV_CLK, 5}, 175, "defaults: 174.7627"},
    {KAV_VMAX_CALC, {KAV_NEG(-1000), KAV_CLK, 5}, -175, "negative velocity"},
    {KAV_VMAX_CALC, {32767, KAV_CLK, 5}, 5726, "largest 16-bit velocity"},
    {KAV_VMAX_CALC, {40000, KAV_CLK, 5}, -4463, "above 32767: read as 40000 - 65536"},
    {KAV_VMAX_CALC, {0x103E8, KAV_CLK, 0x105}, 175, "bits above 16 and 8 ignored"},
    {KAV_VMAX_CALC, {1, 131072, 0}, 0, "tie 0.5 goes to 0"},
    {KAV_VMAX_CALC, {3, 131072, 0}, 2, "tie 1.5 goes to 2"},
    {KAV_VMAX_CALC, {5, 131072, 0}, 2, "tie 2.5 goes to 2"},
    {KAV_VMAX_CALC, {KAV_NEG(-3), 131072, 0}, -2, "tie -1.5 goes to -2"},
    {KAV_VMAX_CALC, {KAV_NEG(-1), 131072, 0}, 0, "tie -0.5 goes to 0"},
    {KAV_VMAX_CALC, {1000, 0, 5}, 0, "clock 0: infinite, gives 0"},
    {KAV_VMAX_CALC, {0, 0, 5}, 0, "clock 0 and hz 0: not a number, gives 0"},
    {KAV_VMAX_CALC, {1000, KAV_CLK, 30}, 1569094719, "5864062015 keeps its low 32 bits"},
    {KAV_VMAX_CALC, {32767, 1, 5}, -2097152, "68717379584 keeps its low 32 bits"},
    {KAV_VMAX_CALC, {KAV_NEG(-32768), 1, 0}, INT32_MIN, "-2^31 exactly"},
    {KAV_VMAX_CALC, {1000, KAV_CLK, 200}, 0, "a multiple of 2^32: low bits 0"},
    /* rhz_calc: nearest(clk / (2^pulse_div * 65536) * v) */
    {KAV_RHZ_CALC, {175, KAV_CLK, 5}, 1001, "defaults: 1001.358"},
    {KAV_RHZ_CALC, {KAV_NEG(-175), KAV_CLK, 5}, -1001, "negative register value"},
    {KAV_RHZ_CALC, {KAV_NEG(-2048), KAV_CLK, 5}, -11719, "-11718.75"},
    {KAV_RHZ_CALC, {5, 32768, 0}, 2, "tie 2.5 goes to 2"},
    {KAV_RHZ_CALC, {7, 32768, 0}, 4, "tie 3.5 goes to 4"},
    {KAV_RHZ_CALC, {KAV_NEG(-5), 32768, 0}, -2, "tie -2.5 goes to -2"},
    {KAV_RHZ_CALC, {175, 0, 5}, 0, "clock 0"},
    {KAV_RHZ_CALC, {KAV_NEG(-32768), 0xFFFFFFFFu, 0}, INT32_MIN, "tie -2147483647.5 goes to even"},
    /* amax_calc: nearest((accel / clk) * (2^(pulse_div + ramp_div + 29) / clk)) */
    {KAV_AMAX_CALC, {1000, KAV_CLK, 5, 5}, 4, "defaults: 3.8177"},
    {KAV_AMAX_CALC, {65535, KAV_CLK, 5, 5}, 250, "largest acceleration"},
    {KAV_AMAX_CALC, {131, KAV_CLK, 5, 5}, 1, "0.50013"},
    {KAV_AMAX_CALC, {16, 131072, 0, 0}, 0, "tie 0.5 goes to 0"},
    {KAV_AMAX_CALC, {48, 131072, 0, 0}, 2, "tie 1.5 goes to 2"},
    {KAV_AMAX_CALC, {80, 131072, 0, 0}, 2, "tie 2.5 goes to 2"},
    {KAV_AMAX_CALC, {1000, KAV_CLK, 0x104, 0x206}, 4, "only the sum of the low bytes counts"},
    {KAV_AMAX_CALC, {1000, 0, 5, 5}, 0, "clock 0: infinite, gives 0"},
    {KAV_AMAX_CALC, {0, 0, 5, 5}, 0, "clock 0 and accel 0: not a number, gives 0"},
    {KAV_AMAX_CALC, {65535, 65536, 4, 4}, 2097120, "exact: 2^37 * 65535 / 2^32"},
    {KAV_AMAX_CALC, {65535, 3, 0, 0}, 894784853, "3909315024213 keeps its low 32 bits"},
    {KAV_AMAX_CALC, {65535, 1, 255, 255}, 0, "65535 * 2^539: low bits 0"},
    /* drhz_calc: nearest(clk * (clk * (a / 2^(pulse_div + ramp_div + 29)))) */
    {KAV_DRHZ_CALC, {4, KAV_CLK, 5, 5}, 1048, "defaults: 1047.738"},
    {KAV_DRHZ_CALC, {1, KAV_CLK, 5, 5}, 262, "one register step: 261.934"},
    {KAV_DRHZ_CALC, {KAV_NEG(-4), KAV_CLK, 5, 5}, -1048, "negative register value"},
    {KAV_DRHZ_CALC, {251, KAV_CLK, 5, 5}, 65746, "beyond 16 bits"},
    {KAV_DRHZ_CALC, {1, 16384, 0, 0}, 0, "tie 0.5 goes to 0"},
    {KAV_DRHZ_CALC, {3, 16384, 0, 0}, 2, "tie 1.5 goes to 2"},
    {KAV_DRHZ_CALC, {KAV_NEG(-5), 16384, 0, 0}, -2, "tie -2.5 goes to -2"},
    {KAV_DRHZ_CALC, {4, 0, 5, 5}, 0, "clock 0"},
    {KAV_DRHZ_CALC, {32767, 16777216, 0, 0}, -524288, "17179344896 keeps its low 32 bits"},
    /* rhz_fullstep and drhz_fullstep: nearest(value / 2^(usrs AND 7)) */
    {KAV_RHZ_FULLSTEP, {8, 4}, 0, "tie 0.5 goes to 0"},
    {KAV_RHZ_FULLSTEP, {24, 4}, 2, "tie 1.5 goes to 2"},
    {KAV_RHZ_FULLSTEP, {40, 4}, 2, "tie 2.5 goes to 2"},
    {KAV_RHZ_FULLSTEP, {8, 12}, 0, "usrs 12 is taken as 4"},
    {KAV_RHZ_FULLSTEP, {KAV_NEG(-1001), 4}, -63, "negative, signed 16-bit input"},
    {KAV_RHZ_FULLSTEP, {KAV_NEG(-24), 4}, -2, "tie -1.5 goes to -2"},
    {KAV_RHZ_FULLSTEP, {KAV_NEG(-8), 4}, 0, "tie -0.5 goes to 0"},
    {KAV_RHZ_FULLSTEP, {32767, 0}, 32767, "usrs 0 divides by 1"},
    {KAV_DRHZ_FULLSTEP, {65536 - 1001, 4}, 4033, "the same bits read as unsigned"},
    {KAV_DRHZ_FULLSTEP, {40, 4}, 2, "tie 2.5 goes to 2"},
    {KAV_DRHZ_FULLSTEP, {65535, 7}, 512, "511.99"},
    {KAV_DRHZ_FULLSTEP, {0x1FFFF, 0x107}, 512, "bits above 16 and 8 ignored"},
    /* makes24bit and makes12bit: sign extension */
    {KAV_MAKES24BIT, {0xFF, 0xFF, 0xFF}, -1, "all ones"},
    {KAV_MAKES24BIT, {0x80, 0x00, 0x00}, -8388608, "most negative"},
    {KAV_MAKES24BIT, {0x7F, 0xFF, 0xFF}, 8388607, "most positive"},
    {KAV_MAKES24BIT, {0x12, 0x34, 0x56}, 0x123456, "byte order"},
    {KAV_MAKES24BIT, {0x1FF, 0x1FF, 0x1FE}, -2, "bits above 8 ignored"},
    {KAV_MAKES12BIT, {0x0F, 0xFF}, -1, "all ones"},
    {KAV_MAKES12BIT, {0xF7, 0xFF}, 2047, "the upper nibble of hi is ignored"},
    {KAV_MAKES12BIT, {0x08, 0x00}, -2048, "most negative"},
    {KAV_MAKES12BIT, {0x0F, 0x51}, -175, "a velocity register"},
};

struct kav_pmulpdiv_case {
  uint32_t amax, pulse_div, ramp_div; /* slot values */
  uint32_t p_reduction_bits;          /* IEEE single */
  int16_t pmul, pdiv;
  const char* note;
};

#define KAV_PRED_DEFAULT   0x3D4CCCCDu /* 0.05f */
#define KAV_PRED_ZERO      0x00000000u
#define KAV_PRED_NAN       0x7FC00000u
#define KAV_PRED_MINUS_INF 0xFF800000u
#define KAV_PRED_ONE       0x3F800000u
#define KAV_PRED_MINUS_ONE 0xBF800000u

static const struct kav_pmulpdiv_case kav_pmulpdiv_cases[] = {
    {4, 5, 5, KAV_PRED_DEFAULT, 115, 10, "defaults"},
    {100, 5, 5, KAV_PRED_DEFAULT, 62, 5, "defaults"},
    {1000, 5, 5, KAV_PRED_DEFAULT, 109, 2, "defaults"},
    {1, 5, 5, KAV_PRED_DEFAULT, 115, 12, "defaults"},
    {537, 5, 5, KAV_PRED_DEFAULT, 127, 3, "pdiv 2 (m 0) and 3 (m 127) fit: the larger wins"},
    {0, 5, 5, KAV_PRED_DEFAULT, -1, -1, "amax 0 fits nowhere"},
    {1, 0, 6, KAV_PRED_DEFAULT, -1, -1, "ramp_div - pulse_div = 6"},
    {4, 7, 3, KAV_PRED_DEFAULT, 115, 6, "ramp_div - pulse_div = -4: p 16 times larger"},
    {4, 3, 7, KAV_PRED_DEFAULT, -1, -1, "ramp_div - pulse_div = 4: p too small"},
    {2047, 5, 5, KAV_PRED_DEFAULT, 115, 1, "largest a_max register value"},
    {4, 0x10005, 0x10005, KAV_PRED_DEFAULT, 115, 10, "bits above 16 ignored"},
    {257, 5, 5, KAV_PRED_ZERO, 0, 3, "m = 0.5 ties to 0"},
    {259, 5, 5, KAV_PRED_ZERO, 2, 3, "m = 1.5 ties to 2"},
    {511, 5, 5, KAV_PRED_ZERO, 0, 2, "m = 127.5 ties to 128, out; pdiv 2 gives -0.25, in"},
    {1, 5, 5, KAV_PRED_ZERO, 0, 11, "no reduction"},
    {4, 5, 5, KAV_PRED_MINUS_ONE, 0, 8, "negative reduction doubles p"},
    {4, 5, 5, KAV_PRED_ONE, -1, -1, "reduction 1 leaves p 0"},
    {4, 5, 5, KAV_PRED_NAN, -1, -1, "NaN reduction fits nowhere"},
    {4, 5, 5, KAV_PRED_MINUS_INF, -1, -1, "infinite p fits nowhere"},
    {0, 65535, 0, KAV_PRED_DEFAULT, -1, -1, "amax 0 over 2^-65535: not a number"},
    {2047, 65535, 0, KAV_PRED_DEFAULT, -1, -1, "2^-65535 is 0: p infinite"},
    {2047, 0, 65535, KAV_PRED_DEFAULT, -1, -1, "2^65535 is infinite: p 0"},
    {65535, 40, 0, KAV_PRED_DEFAULT, -1, -1, "m far beyond 64 bits"},
    {65535, 5, 5, KAV_PRED_DEFAULT, -1, -1, "amax beyond the register: m above 127"},
};

#endif /* KAVRILO_TESTS_CONVERSION_CASES_H */
