// What changes the divisor cache, and when: the load step, setglobalparam, and successful
// divisor-register writes and reads of motors 0 to 2.
#include <gtest/gtest.h>

#include <limits>

#include "fp_traps.h"
#include "kavrilo.h"
#include "motion/divisor_cache.h"
#include "motion_test.h"

namespace kav::test {
namespace {

using motion::divisorCache;

// Expected cache contents, indexed by motor 0 to 2. Tests state all six values, so a change that
// spills over to another motor is caught as well.
struct Divisors {
  std::uint8_t pulse[3];
  std::uint8_t ramp[3];
};

// Uses EXPECT so that one wrong motor does not hide the others; the motor number is added to the
// message.
void expectDivisors(const Divisors& d) {
  for (std::size_t m = 0; m < 3; ++m) {
    EXPECT_EQ(divisorCache().pulseDiv[m], d.pulse[m]) << "motor " << m;
    EXPECT_EQ(divisorCache().rampDiv[m], d.ramp[m]) << "motor " << m;
  }
}

// The divisors expected after the load step. They act as powers of two: at 12 MHz, 1000 Hz becomes
// 2^5 * 1000 * 65536 / 12000000 = 174.76, sent as 175.
constexpr Divisors kDefaults{{5, 5, 5}, {5, 5, 5}};

using DivisorCacheTest = MotionTest;

// All four parameters are first moved away from their defaults, so the checks pass only if the
// load step writes them back.
TEST_F(DivisorCacheTest, LoadStepRestoresTheDefaults) {
  setglobalparam(1, 2, 3, 0.5f);
  motion::onLibraryLoad();
  EXPECT_EQ(divisorCache().clockFrequency, 12000000u);
  EXPECT_EQ(divisorCache().pReduction, 0.05f);
  expectDivisors(kDefaults);
}

TEST_F(DivisorCacheTest, GlobalParamSetsEveryMotorAndTheConversionsFollow) {
  setglobalparam(6000000, 3, 7, 0.25f);
  EXPECT_EQ(divisorCache().clockFrequency, 6000000u);
  EXPECT_EQ(divisorCache().pReduction, 0.25f);
  expectDivisors({{3, 3, 3}, {7, 7, 7}});
  // 2^3 * 1000 * 65536 / 6000000 = 87.38: every motor converts with the new values.
  std::uint8_t status = 0;
  // The cache is set once and used by three calls, which shows that setglobalparam reached the
  // entry of each motor and not just motor 0.
  for (std::uint8_t motor = 0; motor < 3; ++motor) {
    board.queue({0, {0x77, 0, 0}, {}});
    ASSERT_EQ(setvmax(motor, 1000, &status, 5), 0);
    EXPECT_EQ(board.exchanges.back().request[4], 87) << "motor " << int{motor};
  }
  // The reduction factor takes part in setamax's pmul/pdiv search: amax 4 gives p 0.1875.
  board.queue({0, {0x61, 0, 0}, {}});
  // The expected pair is computed below from the a_max byte found in the request, so this checks
  // that setamax and calcpmulpdiv agree for the same divisors and factor.
  ASSERT_EQ(setamax(0, 60, &status, 5), 0);
  std::int16_t pmul = 0, pdiv = 0;
  calcpmulpdiv(board.exchanges.back().request[3], 3, 7, 0.25f, &pmul, &pdiv);
  // The register byte carries pmul with bit 7 forced on, and pdiv in the low four bits, so the
  // computed pair is put into that form before comparing.
  EXPECT_EQ(board.exchanges.back().request[4], (pmul & 0xFF) | 0x80);
  EXPECT_EQ(board.exchanges.back().request[5], pdiv & 0x0F);
}

// One call, the reply it is given and the whole cache expected afterwards. The expectations assume
// that a row starts from the defaults: a row naming motor 2 still lists 5 for motors 0 and 1.
struct CacheCase {
  const char* name;
  std::function<std::int32_t()> call;
  ScriptedReply reply;
  Divisors after;
};

// clang-format off
const CacheCase kCacheCases[] = {
    {"setprdivusrs stores the bytes as passed",
     [] { std::uint8_t s; return setprdivusrs(2, 0x13, 0x27, 1, &s, 5); }, {0, {0x77, 0, 0}, {}},
     {{5, 5, 0x13}, {5, 5, 0x27}}},
    {"setprdivusrs motor 3 changes nothing",
     [] { std::uint8_t s; return setprdivusrs(3, 1, 2, 1, &s, 5); }, {0, {0x77, 0, 0}, {}}, kDefaults},
    {"setprdivusrs transport failure changes nothing",
     [] { std::uint8_t s; return setprdivusrs(1, 1, 2, 1, &s, 5); }, {ERR_USB_READ_TIMEOUT, {}, {}}, kDefaults},
    {"setprdivusrs unanswered changes nothing",
     [] { std::uint8_t s; return setprdivusrs(1, 1, 2, 1, &s, 5); }, {0, {0x72, 0, 0}, {}}, kDefaults},
    {"getprdivusrs refreshes from the chip",
     [] { std::uint8_t s, p, r, u; return getprdivusrs(1, &s, &p, &r, &u, 5); },
     {0, {0x72, 0, 0, 0, 0x37, 0}, {}}, {{5, 3, 5}, {5, 7, 5}}},
    {"getprdivusrs motor 3 changes nothing",
     [] { std::uint8_t s, p, r, u; return getprdivusrs(3, &s, &p, &r, &u, 5); },
     {0, {0x72, 0, 0, 0, 0x37, 0}, {}}, kDefaults},
    {"getprdivusrs unanswered changes nothing",
     [] { std::uint8_t s, p, r, u; return getprdivusrs(0, &s, &p, &r, &u, 5); },
     {0, {0x77, 0, 0, 0, 0x37, 0}, {}}, kDefaults},
    {"getmicrosteps refreshes like getprdivusrs",
     [] { std::uint8_t s, u; return getmicrosteps(2, &u, &s, 5); },
     {0, {0x72, 0, 0, 0, 0x63, 0x04}, {}}, {{5, 5, 6}, {5, 5, 3}}},
    {"getmicrosteps motor 3 changes nothing",
     [] { std::uint8_t s, u; return getmicrosteps(3, &u, &s, 5); },
     {0, {0x72, 0, 0, 0, 0x63, 0x04}, {}}, kDefaults},
    {"getmicrosteps transport failure changes nothing",
     [] { std::uint8_t s, u; return getmicrosteps(0, &u, &s, 5); }, {ERR_USB_READ_TIMEOUT, {}, {}}, kDefaults},
};
// clang-format on

class CacheEffects : public MotionTest, public ::testing::WithParamInterface<CacheCase> {};

// Reads take the cache values from the reply nibbles, 0x37 giving pulse 3 and ramp 7. setprdivusrs
// stores its arguments unmasked: 0x13 stays 0x13 in the cache, although the register receives just
// the low nibble 3. The call's result is dropped because failing exchanges are among the rows.
TEST_P(CacheEffects, OnlySuccessfulExchangesOfMotors0To2ChangeTheCache) {
  board.queue(GetParam().reply);
  (void)GetParam().call();
  expectDivisors(GetParam().after);
}

// The index goes into the name along with the text, since gtest requires test names to be unique
// within a suite.
std::string cacheCaseName(const ::testing::TestParamInfo<CacheCase>& param) {
  return caseName(param.index, param.param.name);
}

INSTANTIATE_TEST_SUITE_P(Motion, CacheEffects, ::testing::ValuesIn(kCacheCases), cacheCaseName);

TEST_F(DivisorCacheTest, ReadDivisorsDriveLaterConversions) {
  // getprdivusrs reads pulse divisor 3 for motor 1; motor 1's velocity 175 then reads 4005 Hz.
  std::uint8_t s, p, r, u;
  // Byte 0x37 puts pulse divisor 3 and ramp divisor 7 into motor 1's cache entry.
  board.queue({0, {0x72, 0, 0, 0, 0x37, 0}, {}});
  ASSERT_EQ(getprdivusrs(1, &s, &p, &r, &u, 5), 0);
  std::int16_t hz = 0;
  // 175 * 12000000 / (2^3 * 65536) = 4005.4, read as 4005.
  board.queue({0, {0x72, 0, 0, 0, 0, 175}, {}});
  ASSERT_EQ(getvmax(1, &s, &hz, 5), 0);
  EXPECT_EQ(hz, 4005);
  // The same register value on motor 0 still uses divisor 5: 175 * 12000000 / (2^5 * 65536) =
  // 1001.4. This shows that the earlier read touched motor 1 alone.
  board.queue({0, {0x72, 0, 0, 0, 0, 175}, {}});
  ASSERT_EQ(getvmax(0, &s, &hz, 5), 0);
  EXPECT_EQ(hz, 1001);
}

// The clock is a divisor in the Hz to register conversion, so zero is its extreme case, and the
// NaN factor enters the pmul/pdiv search of setamax. The rows pin the exact bytes and readings
// that result.
TEST_F(DivisorCacheTest, ClockZeroAndANaNFactorGiveSoundRegisterValues) {
  // Declared ahead of setglobalparam so that it is in force for all the calls below.
  TrappedFloatingPoint traps;
  setglobalparam(0, 5, 5, std::numeric_limits<float>::quiet_NaN());
  // clang-format off
  const struct {
    const char* name;
    // Setters ignore the reference they are given; getters copy their out value into it, widened
    // so that signed and unsigned readings share one column.
    std::function<std::int32_t(std::int64_t&)> call;
    Bytes reply;
    Bytes request;
    std::int64_t value;  // the getter's out value; -1 for a setter
  } cases[] = {
      {"setvmin raises 0 to 1", [](std::int64_t&) { std::uint8_t s; return setvmin(0, 1000, &s, 5); },
       {0x77, 0, 0}, {0x77, 0x04, 0, 0, 1}, -1},
      {"setvmax sends 0", [](std::int64_t&) { std::uint8_t s; return setvmax(0, 1000, &s, 5); },
       {0x77, 0, 0}, {0x77, 0x06, 0, 0, 0}, -1},
      {"setamax sends a_max 1 and no pair", [](std::int64_t&) { std::uint8_t s; return setamax(0, 1000, &s, 5); },
       {0x61, 0, 0}, {0x61, 0x00, 0x00, 0x01, 0xFF, 0x0F}, -1},
      {"getvmax reads 0 Hz",
       [](std::int64_t& v) { std::uint8_t s; std::int16_t hz; auto r = getvmax(0, &s, &hz, 5); v = hz; return r; },
       {0x72, 0, 0, 0, 0, 0xAF}, {0x72, 0x07}, 0},
      {"getamax reads 0 Hz/s",
       [](std::int64_t& v) { std::uint8_t s; std::uint16_t a; auto r = getamax(0, &s, &a, 5); v = a; return r; },
       {0x72, 0, 0, 0, 0x07, 0xFF}, {0x72, 0x0D}, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    board.queue({0, c.reply, {}});
    // Stays -1 for setters, which is what their rows expect, and differs from the 0 the getters
    // must deliver.
    std::int64_t value = -1;
    EXPECT_EQ(c.call(value), 0) << c.name;
    // Getters are checked here too: their request is two bytes, the command and the register
    // address with its read bit.
    EXPECT_EQ(board.exchanges.back().request, c.request) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

}  // namespace
}  // namespace kav::test
