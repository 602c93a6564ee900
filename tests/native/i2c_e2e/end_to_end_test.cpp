// The I2C exports against the simulated board, through the whole library: connection, report
// framing, reader thread and the board's I2C master with its 24C02 and temperature sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/simulated_board.h"
#include "kavrilo.h"
#include "library_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kTimeout = 5000;
constexpr const char* kSerial = "I2C-E2E";
// Addresses are in 8-bit form, the read/write bit lowest: 0xA0 is 7-bit address 0x50. The exports
// choose that bit themselves, so 0xA0 and 0xA1 reach the same slave.
constexpr std::uint8_t kEeprom = 0xA0;
constexpr std::uint8_t kAbsent = 0x42;

// The step of 13 is odd, so values repeat only after 256 bytes and a shifted or swapped byte
// shows. The cast keeps the low eight bits: seed 0x31 gives 0x31, 0x3E, 0x4B and so on.
Bytes pattern(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
  return bytes;
}

// The length test must come first: with a shorter text the subtraction would wrap round and
// compare would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class I2CEndToEnd : public kav::test::SimulatedBoardFixture {
 protected:
  I2CEndToEnd() : SimulatedBoardFixture("kavrilo-test-i2c", kSerial) {}

  Bytes eepromMemory() {
    return board_->withBoard([](kav::sim::Board& b) {
      const auto& memory = b.image().i2cEeprom;
      return Bytes(memory.begin(), memory.end());
    });
  }
};

TEST_F(I2CEndToEnd, ScanFindsExactlyTheSimulatedSlaves) {
  const Bytes slaves = board_->withBoard([](kav::sim::Board& b) { return b.i2c().scan(); });
  ASSERT_FALSE(slaves.empty());
  std::array<std::uint8_t, 126> list{};
  std::uint8_t count = 0xCC;
  ASSERT_EQ(scani2c(list.data(), &count, kTimeout), SUCCESS);
  EXPECT_EQ(Bytes(list.begin(), list.begin() + count), slaves);

  std::uint8_t presentAnswer = 0xCC, absentAnswer = 0xCC;
  for (const std::uint8_t address : slaves) {
    ASSERT_EQ(chkslvaddr(static_cast<std::uint8_t>(address | 1), &presentAnswer, kTimeout),
              SUCCESS);
    EXPECT_EQ(presentAnswer, 1) << int(address);
  }
  // An absent slave is an answer, not a failure: the call still returns SUCCESS and writes 0 over
  // the 0xCC.
  ASSERT_EQ(chkslvaddr(kAbsent, &absentAnswer, kTimeout), SUCCESS);
  EXPECT_EQ(absentAnswer, 0);
}

TEST_F(I2CEndToEnd, EepromPageIsWrittenAndReadBack) {
  // A multiple of the 24C02's 8-byte page, so the eight bytes fill 0x20 to 0x27 without wrapping.
  constexpr std::uint8_t kPage = 0x20;
  const Bytes page = pattern(8, 0x31);
  // The word address leads the message, so nine bytes go out for eight stored.
  Bytes write = {kPage};
  write.insert(write.end(), page.begin(), page.end());
  std::uint16_t status = 0;
  ASSERT_EQ(writei2c(kEeprom | 1, write.data(), static_cast<std::uint16_t>(write.size()), &status,
                     kTimeout),
            SUCCESS);
  EXPECT_EQ(status, 0x0903);
  const Bytes memory = eepromMemory();
  EXPECT_EQ(Bytes(memory.begin() + kPage, memory.begin() + kPage + 8), page);

  // Back through the combined command, and through a plain read after setting the word address.
  std::array<std::uint8_t, 8> back{};
  // Bytes wanted on entry, bytes received on return. The plain read below relies on it still being
  // 8.
  std::uint16_t count = 8;
  ASSERT_EQ(wrdi2c(kEeprom, &kPage, 1, back.data(), &count, &status, kTimeout), SUCCESS);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(Bytes(back.begin(), back.end()), page);

  back.fill(0);
  // Writing the word address alone stores nothing but moves the EEPROM's address counter back to
  // 0x20. The combined read left it at 0x28, where the plain read would otherwise start.
  ASSERT_EQ(writei2c(kEeprom, &kPage, 1, &status, kTimeout), SUCCESS);
  ASSERT_EQ(readi2c(kEeprom, back.data(), &count, &status, kTimeout), SUCCESS);
  EXPECT_EQ(status, 0x0D03);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(Bytes(back.begin(), back.end()), page);
}

// The longest messages: a 1028-byte request over eighteen reports, a 1030-byte reply.
TEST_F(I2CEndToEnd, LongestWriteAndReadCrossTheWholeStack) {
  Bytes write = {0x00};  // word address 0; the 24C02 wraps the 1023 data bytes in page 0
  const Bytes data = pattern(1023, 0x05);
  write.insert(write.end(), data.begin(), data.end());
  std::uint16_t status = 0;
  ASSERT_EQ(writei2c(kEeprom, write.data(), 1024, &status, kTimeout), SUCCESS);
  Bytes pageZero(8);
  // Models the page wrap, later bytes replacing earlier ones: data[1016] to data[1022] end in
  // slots 0 to 6, while slot 7 keeps data[1015].
  for (std::size_t i = 0; i < data.size(); ++i) pageZero[i % 8] = data[i];
  const Bytes memory = eepromMemory();
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 8), pageZero);

  // A read of 1024 bytes runs through the 256-byte memory four times.
  std::vector<std::uint8_t> back(1024, 0xCC);
  std::uint16_t count = 1024;
  const std::uint8_t from = 0x00;
  ASSERT_EQ(wrdi2c(kEeprom, &from, 1, back.data(), &count, &status, kTimeout), SUCCESS);
  EXPECT_EQ(count, 1024);
  // Each lap compares 256 received bytes with the whole memory, since the address counter rolls
  // over from 0xFF to 0x00. The snapshot taken before the read still holds because reading changes
  // nothing.
  for (std::size_t lap = 0; lap < 4; ++lap)
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(),
                           back.begin() + static_cast<std::ptrdiff_t>(lap * 256)))
        << lap;
}

TEST_F(I2CEndToEnd, AbsentSlaveGivesNotAckAndItsText) {
  const std::uint8_t one = 0x00;
  const struct {
    const char* name;
    std::function<std::int32_t(std::uint16_t*, std::uint16_t*, std::uint8_t*)> call;
    std::int32_t code;
    const char* lastState;
  } cases[] = {
      {"writei2c",
       [&](std::uint16_t* status, std::uint16_t*, std::uint8_t*) {
         return writei2c(kAbsent, &one, 1, status, kTimeout);
       },
       ERR_WRI2C_FAILED, "-> SLV+W sent; NOT ACK has been received"},
      {"readi2c",
       [&](std::uint16_t* status, std::uint16_t* count, std::uint8_t* data) {
         return readi2c(kAbsent, data, count, status, kTimeout);
       },
       ERR_RDI2C_FAILED, "-> SLV+R sent; NOT ACK has been received"},
      {"wrdi2c",
       [&](std::uint16_t* status, std::uint16_t* count, std::uint8_t* data) {
         // The combined command sends its write part first, so it stops at SLV+W and never gets to
         // the read.
         return wrdi2c(kAbsent, &one, 1, data, count, status, kTimeout);
       },
       ERR_WRDI2C_FAILED, "-> SLV+W sent; NOT ACK has been received"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failing call must still replace status, since the text is made from it, but must leave the
    // 0xCC bytes in data.
    std::uint16_t status = 0xBEEF, count = 4;
    std::array<std::uint8_t, 4> data;
    data.fill(0xCC);
    EXPECT_EQ(c.call(&status, &count, data.data()), c.code);
    const std::string text = geti2cstatusstring(status);
    EXPECT_TRUE(endsWith(text, c.lastState)) << text;
    EXPECT_EQ(data, (std::array<std::uint8_t, 4>{0xCC, 0xCC, 0xCC, 0xCC}));
  }
}

TEST_F(I2CEndToEnd, SclSettingsRoundTrip) {
  // The rows follow hertz = 60,000,000 / (high + low), rounded: 30 + 31 gives 983,607. setscl goes
  // the other way and splits the sum evenly: 400,000 Hz needs 150, so 75 and 75. For 1,008,403 Hz
  // the quotient is just above 59.5 and rounds to 60, so the clock reads back as 1,000,000.
  const struct {
    std::function<std::int32_t()> set;
    std::uint16_t high, low;
    std::uint32_t hertz;
  } cases[] = {
      {[] { return setsclhilo(30, 31, kTimeout); }, 30, 31, 983'607},
      {[] { return setsclhilo(60'000, 60'000, kTimeout); }, 60'000, 60'000, 500},
      {[] { return setscl(400'000, kTimeout); }, 75, 75, 400'000},
      {[] { return setscl(100'000, kTimeout); }, 300, 300, 100'000},
      {[] { return setscl(1'008'403, kTimeout); }, 30, 30,
       1'000'000},  // the highest frequency accepted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hertz);
    ASSERT_EQ(c.set(), SUCCESS);
    std::uint16_t high = 0, low = 0;
    std::uint32_t hertz = 0;
    ASSERT_EQ(getsclhilo(&high, &low, kTimeout), SUCCESS);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(low, c.low);
    ASSERT_EQ(getscl(&hertz, kTimeout), SUCCESS);
    EXPECT_EQ(hertz, c.hertz);
    // Both halves are packed into one word: 30 and 31 give 0x001E001F. Widening to unsigned 32
    // bits comes first because 60,000 shifted left by 16 does not fit a signed int.
    EXPECT_EQ(board_->withBoard(
                  [](kav::sim::Board& b) { return std::uint32_t{b.sclHigh()} << 16 | b.sclLow(); }),
              std::uint32_t{c.high} << 16 | c.low);
  }
  // Refused frequencies reach neither the board nor its clock.
  EXPECT_EQ(setscl(0, kTimeout), ERR_INVALID_SCL_FREQUENCY);
  EXPECT_EQ(setscl(499, kTimeout), ERR_INVALID_SCL_FREQUENCY);
  std::uint32_t hertz = 0;
  ASSERT_EQ(getscl(&hertz, kTimeout), SUCCESS);
  EXPECT_EQ(hertz, 1'000'000u);
}

TEST_F(I2CEndToEnd, BusNotReadyRefusesEveryI2CCommand) {
  board_->withBoard([](kav::sim::Board& b) { b.faults().i2cNotReady = true; });
  const std::uint8_t one = 0x00;
  // Fillers that the refused calls must leave alone. data serves readi2c, wrdi2c and chkslvaddr,
  // so its one check covers all three.
  std::uint16_t status = 0xBEEF, count = 1, high = 0xBEEF, low = 0xBEEF;
  std::uint8_t data = 0xCC, found = 0xCC;
  std::array<std::uint8_t, 126> list{};
  std::uint32_t hertz = 0xDEADBEEF;
  EXPECT_EQ(writei2c(kEeprom, &one, 1, &status, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(readi2c(kEeprom, &data, &count, &status, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(wrdi2c(kEeprom, &one, 1, &data, &count, &status, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(scani2c(list.data(), &found, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(chkslvaddr(kEeprom, &data, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(setsclhilo(75, 75, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(getsclhilo(&high, &low, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(getscl(&hertz, kTimeout), ERR_I2C_INIT_FAILED);
  EXPECT_EQ(status, 0xBEEF);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(data, 0xCC);
  EXPECT_EQ(found, 0xCC);
  EXPECT_EQ(high, 0xBEEF);
  EXPECT_EQ(low, 0xBEEF);
  // getscl is the exception: on this failure it sets its output to 0 rather than leaving the
  // filler.
  EXPECT_EQ(hertz, 0u);
}

}  // namespace
