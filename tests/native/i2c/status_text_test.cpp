/*
 * Checks the text and the verdict for I2C status words, whose high byte holds the earlier state
 * and whose low byte holds the last one. A table pins chosen words, a sweep compares the decoder
 * and the exported function over all 65536, and a two-thread test holds returned pointers across
 * further calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "i2c/status_text.h"
#include "kavrilo.h"

namespace {

std::string composed(std::uint16_t word, bool* accepted = nullptr) {
  kav::i2c::I2CStatusText text;
  // Filler makes a missing terminator visible, since the text would then run on into '#'
  // characters.
  text.fill('#');
  const bool verdict = kav::i2c::DecodeI2CStatus(word, text);
  if (accepted) *accepted = verdict;
  return text.data();
}

TEST(I2CStatusText, WordsGiveTheirTextAndVerdict) {
  const struct {
    std::uint16_t word;
    const char* text;
    bool accepted;
  } cases[] = {
#define I2C_STATUS_CASE(word, text, accepted) {word, text, accepted != 0},
#include "../../cases/i2c_status_texts.inc"
#undef I2C_STATUS_CASE
  };
  for (const auto& c : cases) {
    // Starting from the opposite verdict exposes a decoder that leaves the flag unwritten.
    bool accepted = !c.accepted;
    EXPECT_EQ(composed(c.word, &accepted), c.text) << std::hex << c.word;
    EXPECT_EQ(accepted, c.accepted) << std::hex << c.word;
    EXPECT_STREQ(geti2cstatusstring(c.word), c.text) << std::hex << c.word;
  }
}

// Over every word: the verdict follows the two acceptance sets, the text is the earlier state's
// text joined to the last state's, the export hands back the same text, and the longest text
// (127 characters) fits its storage.
TEST(I2CStatusText, EveryWordComposesWithinItsStorage) {
  auto acceptedEarlier = [](unsigned s) {
    return s == 3 || s == 4 || s == 5 || s == 7 || s == 9 || s == 10 || s == 12 || s == 13 ||
           s == 14;
  };
  // State 13 counts only as the earlier one: 0x0D03 is accepted, 0x030D is not.
  auto acceptedLast = [&](unsigned s) { return acceptedEarlier(s) && s != 13; };
  std::size_t longest = 0;
  // The counter is wider than 16 bits because a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (unsigned word = 0; word <= 0xFFFF; ++word) {
    const unsigned earlier = word >> 8;
    const unsigned last = word & 0xFF;
    bool accepted = false;
    const std::string text = composed(static_cast<std::uint16_t>(word), &accepted);
    ASSERT_EQ(accepted, acceptedEarlier(earlier) && acceptedLast(last)) << std::hex << word;
    ASSERT_EQ(geti2cstatusstring(static_cast<std::uint16_t>(word)), text) << std::hex << word;
    const std::string earlierText =
        kav::i2c::i2cState(static_cast<std::uint8_t>(earlier)).earlierText;
    // This must pass before the comparison below, which throws if the text is shorter than its
    // expected beginning.
    ASSERT_EQ(text.rfind(earlierText, 0), 0u) << std::hex << word;
    const char* lastPrefix = (last == 17 || last > 18) ? "?? " : "-> ";
    ASSERT_EQ(text.compare(earlierText.size(), 3, lastPrefix), 0) << std::hex << word;
    longest = std::max(longest, text.size());
  }
  EXPECT_EQ(longest, 127u);
  EXPECT_EQ(composed(0x0909).size(), 127u);
}

// The text handed to a client stays as it was while this and other threads ask for other words.
TEST(I2CStatusText, ReturnedTextStaysWhileOthersAreAskedFor) {
  const char* mine = geti2cstatusstring(0x0903);
  const std::string expectedMine = mine;

  std::promise<void> otherAsked, mainAsked;
  // The async policy is required: a deferred task would start only at get(), and the wait for
  // otherAsked would block for good.
  std::future<std::string> otherTextLater = std::async(std::launch::async, [&] {
    const char* theirs = geti2cstatusstring(0xFFFF);
    const std::string before = theirs;
    otherAsked.set_value();
    mainAsked.get_future().wait();
    return before == theirs ? std::string(theirs) : std::string("changed: ") + theirs;
  });
  otherAsked.get_future().wait();
  EXPECT_STREQ(geti2cstatusstring(0x1212), "I2C ADDRESS RESERVED-> I2C ADDRESS RESERVED");
  EXPECT_STREQ(mine, expectedMine.c_str());
  // The worker waits for this signal, so it has to come before get(). The checks above are
  // non-fatal for the same reason: an early return would leave the future's destructor waiting for
  // the worker.
  mainAsked.set_value();
  EXPECT_EQ(otherTextLater.get(), "unknown STATE?? unknown STATE");
}

}  // namespace
