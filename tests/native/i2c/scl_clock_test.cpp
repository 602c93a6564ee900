/*
 * Tests how SCL frequencies and phase counts become board requests and how the board's replies are
 * read back. The board tests script an answer, make the call, then compare the return code, any
 * out parameters and the recorded exchanges. The answer must be set before the call, because the
 * exchange replies from whatever is scripted at that moment, and it serves repeated calls until it
 * is replaced.
 */
#include <gtest/gtest.h>

#include <string>

#include "i2c/scl_clock.h"
#include "kavrilo.h"
#include "scripted_transfer.h"

namespace {

using kav::test::Bytes;

constexpr std::uint32_t kTimeout = 100;

struct I2CClock : ::testing::Test {
  // Construction installs the board as the transfer in use and destruction removes it. GoogleTest
  // builds a fresh fixture for each test, so answers and recordings do not carry over.
  kav::test::ScriptedTransfer board;
};

TEST(I2CClockConversion, QuotientRoundsHalvesToEven) {
  const struct {
    std::uint32_t divisor, quotient;
  } cases[] = {
      {0, 0},                           // no division by zero
      {1, 60'000'000},  {61, 983'607},  // 983606.56
      {512, 117'188},                   // 117187.5: up to the even neighbour
      {24'000'000, 2},                  // 2.5: down to the even neighbour
      {40'000'000, 2},                  // 1.5: up
      {38'400, 1'562},                  // 1562.5: down
      {64'000, 938},                    // 937.5: up
      {120'000'001, 0},                 // 0.4999...
      {0xFFFFFFFF, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kav::i2c::referenceQuotient(c.divisor), c.quotient) << c.divisor;
}

// The request the board receives for a frequency, or the refusal with nothing sent.
TEST_F(I2CClock, SetFrequencySendsHalfThePeriodInEachPhase) {
  // The period must lie between 60 and 120000 and is judged after rounding but before halving: 499
  // hertz gives 60,000,000 / 499 = 120240, which is too long, while 983607 gives 61, passes, and
  // goes out as 30 and 30.
  const struct {
    std::uint32_t hertz;
    Bytes request;  // empty: refused with ERR_INVALID_SCL_FREQUENCY
  } cases[] = {
      {400'000, {0x43, 0x00, 0x4B, 0x00, 0x4B, 0x00}},  // period 150
      {100'000, {0x43, 0x00, 0x2C, 0x01, 0x2C, 0x01}},  // period 600
      {500, {0x43, 0x00, 0x60, 0xEA, 0x60, 0xEA}},      // period 120000
      {499, {}},
      {512, {0x43, 0x00, 0xE2, 0xE4, 0xE2, 0xE4}},        // period 117188, 58594 each
      {983'607, {0x43, 0x00, 0x1E, 0x00, 0x1E, 0x00}},    // odd period 61 loses one count
      {1'008'403, {0x43, 0x00, 0x1E, 0x00, 0x1E, 0x00}},  // the highest: 59.50002 rounds to 60
      {1'008'404, {}},                                    // 59.49996 rounds to 59
      {0, {}},
      {0xFFFFFFFF, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hertz);
    // Recordings pile up across calls, so without this the size check would also count earlier
    // cases.
    board.exchanges.clear();
    board.answer = {0, {0x43, 0x00, 0x00, 0x00, 0x00, 0x00}, {}};
    const std::int32_t code = setscl(c.hertz, kTimeout);
    if (c.request.empty()) {
      EXPECT_EQ(code, ERR_INVALID_SCL_FREQUENCY);
      EXPECT_TRUE(board.exchanges.empty());
    } else {
      EXPECT_EQ(code, SUCCESS);
      ASSERT_EQ(board.exchanges.size(), 1u);
      EXPECT_EQ(board.exchanges[0].request, c.request);
      EXPECT_EQ(board.exchanges[0].replyCapacity, 6u);
      EXPECT_EQ(board.exchanges[0].timeout, kTimeout);
    }
  }
}

TEST_F(I2CClock, SetCountsChecksTheFullSum) {
  // The limits apply to the sum, not to each phase: 0 + 60 passes, 29 + 30 = 59 is one short and
  // 60000 + 60001 is one over.
  const struct {
    std::uint16_t high, low;
    bool sent;
  } cases
      [] =
          {
              {30, 30, true},
              {29, 30, false},
              {0, 60, true},
              {60'000, 60'000, true},
              {60'000, 60'001, false},
              {65'535, 65'535, false},  // 131070: refused although the 16-bit sum would be 65534
              {0, 0, false},
          };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.high) + "+" + std::to_string(c.low));
    board.exchanges.clear();
    // The echo byte alone is enough for this set command to succeed.
    board.answer = {0, {0x43}, {}};
    EXPECT_EQ(setsclhilo(c.high, c.low, kTimeout), c.sent ? SUCCESS : ERR_INVALID_SCL_FREQUENCY);
    if (c.sent) {
      ASSERT_EQ(board.exchanges.size(), 1u);
      // Counts travel low byte first: 60000 is 0xEA60 and goes out as 0x60, 0xEA.
      const Bytes expected = {0x43,
                              0x00,
                              static_cast<std::uint8_t>(c.high),
                              static_cast<std::uint8_t>(c.high >> 8),
                              static_cast<std::uint8_t>(c.low),
                              static_cast<std::uint8_t>(c.low >> 8)};
      EXPECT_EQ(board.exchanges[0].request, expected);
    } else {
      EXPECT_TRUE(board.exchanges.empty());
    }
  }
}

// The board's counts, read back as counts and as a frequency.
TEST_F(I2CClock, ReadBackDecodesCountsAndFrequency) {
  // Reading back applies no range limit: a sum of 0 succeeds as 0 hertz, and 65535 + 65535 =
  // 131070, which a set call refuses, gives 457.8 and rounds to 458.
  const struct {
    const char* name;
    Bytes reply;
    std::int32_t code;
    std::uint16_t high, low;
    std::uint32_t hertz;
  } cases[] = {
      {"75 + 75", {0x44, 0x00, 0x4B, 0x00, 0x4B, 0x00}, SUCCESS, 75, 75, 400'000},
      {"30 + 31", {0x44, 0x00, 0x1E, 0x00, 0x1F, 0x00}, SUCCESS, 30, 31, 983'607},
      {"sum 120000", {0x44, 0x00, 0x60, 0xEA, 0x60, 0xEA}, SUCCESS, 60'000, 60'000, 500},
      {"sum 38400, a tie", {0x44, 0x00, 0x00, 0x4B, 0x00, 0x4B}, SUCCESS, 19'200, 19'200, 1'562},
      {"sum 0", {0x44, 0x00, 0x00, 0x00, 0x00, 0x00}, SUCCESS, 0, 0, 0},
      {"largest counts", {0x44, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, SUCCESS, 0xFFFF, 0xFFFF, 458},
      {"wrong echo", {0x43, 0x00, 0x4B, 0x00, 0x4B, 0x00}, ERR_UNKNOWN_RESULT, 0, 0, 0},
      {"empty reply", {}, ERR_UNKNOWN_RESULT, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.exchanges.clear();
    board.answer = {0, c.reply, {}};
    // The presets occur nowhere in the table, so a zero after a bad reply proves that the call
    // wrote it. An undecodable reply clears both counts, while a failed exchange leaves them
    // alone.
    std::uint16_t high = 0xBEEF, low = 0xBEEF;
    std::uint32_t hertz = 0xDEADBEEF;
    EXPECT_EQ(getsclhilo(&high, &low, kTimeout), c.code);
    EXPECT_EQ(getscl(&hertz, kTimeout), c.code);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(hertz, c.hertz);
    // One exchange for each call: getscl asks the board for its counts afresh, with the same
    // command as getsclhilo.
    ASSERT_EQ(board.exchanges.size(), 2u);
    for (const auto& x : board.exchanges) {
      EXPECT_EQ(x.request, Bytes{0x44});
      EXPECT_EQ(x.replyCapacity, 6u);
    }
  }
}

TEST_F(I2CClock, FailuresOfTheExchange) {
  const std::int32_t codes[] = {ERR_USB_READ_TIMEOUT, ERR_I2C_INIT_FAILED, ERR_INVALID_WR_HANDLE};
  for (const std::int32_t code : codes) {
    SCOPED_TRACE(code);
    board.answer = {code, {}, {}};
    std::uint16_t high = 0xBEEF, low = 0xBEEF;
    std::uint32_t hertz = 0xDEADBEEF;
    EXPECT_EQ(getsclhilo(&high, &low, kTimeout), code);
    EXPECT_EQ(high, 0xBEEF);  // untouched
    EXPECT_EQ(low, 0xBEEF);
    EXPECT_EQ(getscl(&hertz, kTimeout), code);
    EXPECT_EQ(hertz, 0u);  // the frequency reads 0 on every failure
    EXPECT_EQ(setsclhilo(75, 75, kTimeout), code);
    EXPECT_EQ(setscl(400'000, kTimeout), code);
  }
  board.answer = {0, {0x44, 0x00, 0x4B, 0x00, 0x4B, 0x00}, {}};
  EXPECT_EQ(setsclhilo(75, 75, kTimeout), ERR_UNKNOWN_RESULT);  // echo of the wrong command
  // The echo is right here, so an accepted count of 0 is enough by itself to fail the call.
  board.answer = {0, {0x43}, 0u};
  EXPECT_EQ(setscl(400'000, kTimeout), ERR_UNKNOWN_RESULT);  // nothing accepted
}

}  // namespace
