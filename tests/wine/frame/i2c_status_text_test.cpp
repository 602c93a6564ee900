// The shared table of I2C status words and their texts against Kavrilo.dll's geti2cstatusstring.
// The word goes into its slot as a whole 32-bit value: a client's compiler may leave anything in
// its upper half (and on x86-64 in the upper half of the register), and the text depends on the
// low 16 bits alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/kavrilo_loader.h"
#include "frame/slot_call.h"

namespace {

struct StatusTextCase {
  std::uint16_t word;
  const char* text;
};

const StatusTextCase kStatusTexts[] = {
#define I2C_STATUS_CASE(word, text, accepted) {word, text},
#include "cases/i2c_status_texts.inc"
#undef I2C_STATUS_CASE
};

TEST(I2cStatusText, EveryWordGivesItsTextWhateverTheUpperHalfOfItsSlot) {
  kav::test::KavriloLibrary dll;
  const std::uint32_t upperHalves[] = {0x00000000u, 0xFFFF0000u, 0x5AA50000u, 0x00010000u};
  for (const StatusTextCase& c : kStatusTexts) {
    for (const std::uint32_t upper : upperHalves) {
      const std::uint32_t word = upper | c.word;
      const kav::test::Slot slot = kav::test::narrowSlot(word);
      const auto text = reinterpret_cast<const char*>(kav::test::callWithSlots(dll, "geti2cstatusstring", &slot));
      ASSERT_NE(text, nullptr) << std::hex << word;
      EXPECT_EQ(std::string(text), c.text) << std::hex << word;
    }
  }
}

}  // namespace
