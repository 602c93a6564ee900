#include "i2c/status_text.h"

#include <algorithm>
#include <cstring>

namespace kav::i2c {

const I2CState kI2CStates[kNamedI2CStates + 1] = {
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

const I2CState& i2cState(std::uint8_t stateNumber) noexcept {
  return kI2CStates[std::min<std::size_t>(stateNumber, kNamedI2CStates)];
}

namespace {

std::uint8_t earlierState(std::uint16_t word) noexcept { return static_cast<std::uint8_t>(word >> 8); }
std::uint8_t lastState(std::uint16_t word) noexcept { return static_cast<std::uint8_t>(word & 0xFF); }

// Appends `piece` at `at`, always leaving room for the terminator; returns the new end.
std::size_t append(I2CStatusText& text, std::size_t at, const char* piece) noexcept {
  const std::size_t room = text.size() - 1 - at;
  const std::size_t length = std::min(std::strlen(piece), room);
  std::memcpy(text.data() + at, piece, length);
  return at + length;
}

}  // namespace

bool i2cStatusAccepted(std::uint16_t word) noexcept {
  return i2cState(earlierState(word)).earlierAccepted && i2cState(lastState(word)).lastAccepted;
}

bool DecodeI2CStatus(std::uint16_t word, I2CStatusText& text) noexcept {
  std::size_t end = append(text, 0, i2cState(earlierState(word)).earlierText);
  end = append(text, end, i2cState(lastState(word)).lastText);
  text[end] = '\0';
  return i2cStatusAccepted(word);
}

}  // namespace kav::i2c
