// The I2C status word the board returns with every write, read and write-then-read: its text and
// whether the bus transaction it describes succeeded.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kav::i2c {

// What one state of the board's I2C master means, as the earlier state (high byte of the word)
// and as the last state (low byte).
struct I2CState {
  const char* earlierText;
  bool earlierAccepted;
  const char* lastText;
  bool lastAccepted;
};

// States 0 to 18; the last entry stands for every value from 19 to 255.
inline constexpr std::size_t kNamedI2CStates = 19;
extern const I2CState kI2CStates[kNamedI2CStates + 1];

// The state of one byte of a status word.
const I2CState& i2cState(std::uint8_t stateNumber) noexcept;

// Room for the longest composed text (127 characters) and its terminator.
inline constexpr std::size_t kI2CStatusTextCapacity = 128;
using I2CStatusText = std::array<char, kI2CStatusTextCapacity>;

// True when both bytes of `word` are states acceptable in their place.
bool i2cStatusAccepted(std::uint16_t word) noexcept;

// Composes the text of `word` (the earlier state's text directly followed by the last state's)
// into `text` and returns whether the word is accepted.
bool DecodeI2CStatus(std::uint16_t word, I2CStatusText& text) noexcept;

}  // namespace kav::i2c
