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
inline constexpr std::size_t kI2CStateEntries = kNamedI2CStates + 1;

inline constexpr I2CState kI2CStates[kI2CStateEntries] = {
    {"WARNING", false, "-> I2C_IDLE", false},
    {"I2C STARTED is issued", false, "-> I2C STARTED is issued", false},
    {"I2C_RESTARTED is issued", false, "-> I2C_RESTARTED is issued", false},
    {"STOP condition was detected", true, "-> STOP condition was detected", true},
    {"SLV+W sent; ACK has been received", true, "-> SLV+W sent; ACK has been received", true},
    {"SLV+W sent; ACK has been received; no more data to send", true,
     "-> SLV+W sent; ACK has been received; no more data to send", true},
    {"SLV+W sent; NOT ACK has been received", false, "-> SLV+W sent; NOT ACK has been received",
     false},
    {"Data byte(s) sent; ACK has been received", true,
     "-> Data byte(s) sent; ACK has been received", true},
    {"Data byte(s) sent; NOT ACK has been received", false,
     "-> Data byte(s) sent; NOT ACK has been received", false},
    {"Data byte(s) sent; ACK has been received; no more data to send", true,
     "-> Data byte(s) sent; ACK has been received; no more data to send", true},
    {"SLV+R sent; ACK has been received", true, "-> SLV+R sent; ACK has been received", true},
    {"SLV+R sent; NOT ACK has been received", false, "-> SLV+R sent; NOT ACK has been received",
     false},
    {"Data byte(s) received; ACK has been returned", true,
     "-> Data byte(s) received; ACK has been returned", true},
    // A received byte answered with NOT ACK ends a read properly, but not as the last state.
    {"Data byte(s) received; NOT ACK has been returned", true,
     "-> Data byte(s) received; NOT ACK has been returned", false},
    {"Data byte(s) sent; ACK has been received; no more data to read", true,
     "-> Data byte(s) sent; ACK has been received; no more data to read", true},
    {"Arbitration lost", false, "-> Arbitration lost", false},
    {"I2C Time out", false, "-> I2C Time out", false},
    {"unknown I2c value/command", false, "?? unknown I2c value/command", false},
    {"I2C ADDRESS RESERVED", false, "-> I2C ADDRESS RESERVED", false},
    {"unknown STATE", false, "?? unknown STATE", false},
};

// The table entry of a state number: its own, or the shared one for 19 to 255.
constexpr std::size_t i2cStateEntry(std::uint8_t stateNumber) noexcept {
  return stateNumber < kNamedI2CStates ? stateNumber : kNamedI2CStates;
}
constexpr const I2CState& i2cState(std::uint8_t stateNumber) noexcept {
  return kI2CStates[i2cStateEntry(stateNumber)];
}

constexpr std::uint8_t earlierState(std::uint16_t word) noexcept {
  return static_cast<std::uint8_t>(word >> 8);
}
constexpr std::uint8_t lastState(std::uint16_t word) noexcept {
  return static_cast<std::uint8_t>(word & 0xFF);
}

// Room for the longest composed text (127 characters) and its terminator.
inline constexpr std::size_t kI2CStatusTextCapacity = 128;
using I2CStatusText = std::array<char, kI2CStatusTextCapacity>;

// The earlier state's text directly followed by the last state's, cut to the text's room.
constexpr void composeI2CStatusText(const I2CState& earlier, const I2CState& last,
                                    I2CStatusText& text) noexcept {
  std::size_t end = 0;
  for (const char* piece : {earlier.earlierText, last.lastText}) {
    for (; *piece != '\0' && end + 1 < text.size(); ++piece) text[end++] = *piece;
  }
  text[end] = '\0';
}

// True when both bytes of `word` are states acceptable in their place.
bool i2cStatusAccepted(std::uint16_t word) noexcept;

// Composes the text of `word` into `text` and returns whether the word is accepted.
bool DecodeI2CStatus(std::uint16_t word, I2CStatusText& text) noexcept;

}  // namespace kav::i2c
