/*
 * Judges each byte by its place: 0x0D03 is accepted, 0x030D is not, because state 13 may not come
 * last.
 */
#include "i2c/status_text.h"

namespace kav::i2c {

bool i2cStatusAccepted(std::uint16_t word) noexcept {
  return i2cState(earlierState(word)).earlierAccepted && i2cState(lastState(word)).lastAccepted;
}

bool DecodeI2CStatus(std::uint16_t word, I2CStatusText& text) noexcept {
  composeI2CStatusText(i2cState(earlierState(word)), i2cState(lastState(word)), text);
  return i2cStatusAccepted(word);
}

}  // namespace kav::i2c
