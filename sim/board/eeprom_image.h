// The board's non-volatile memory: its parameter EEPROM (motion parameters, driver table, saved
// positions, joystick tolerances) and the 256 bytes of the 24C02 on its I2C bus, and the file
// format that keeps both across restarts of a simulator: a magic, a version, the two parts and
// a CRC-32, so that a corrupt or short file is recognised.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/tmc428.h"

namespace kav::sim {

// One motor's saved registers, as register datums.
struct MotorParameters {
  std::uint32_t vMin = 1;
  std::uint32_t vMax = 350;  // 2003 Hz with the default divisors and clock
  std::uint32_t aMax = 20;   // 5239 Hz/s
  std::uint32_t currentScaling = 0;
  std::uint32_t pmulPdiv = 0x9807;  // the pmul/pdiv pair that fits a_max 20
  std::uint32_t refConfRampMode = 0;
  std::uint32_t interruptMaskFlags = 0;
  std::uint32_t pulseRampDivUsrs = 0x5504;  // pulse divisor 5, ramp divisor 5, 16 microsteps
  std::uint32_t refTolerance = 0;
};

struct BoardParameters {
  std::array<MotorParameters, kMotorCount> motors{};
  std::uint32_t globalParameters = 0x000002;  // three motors in the driver chain
  std::uint32_t datagramLow = 0;
  std::uint32_t datagramHigh = 0;
  std::uint32_t coverPositionLength = 0;
  std::uint8_t driverChainControl = 0x80;  // drivers enabled
  std::uint16_t sclHigh = 300;             // 100 kHz
  std::uint16_t sclLow = 300;
};

struct BoardEeprom {
  BoardParameters parameters{};
  std::array<std::uint32_t, kDriverTableWords> driverTable{};
  std::array<std::int32_t, kMotorCount> savedPositions{};
  std::array<std::uint16_t, kMotorCount> joystickTolerances{20, 20, 20};
};

inline constexpr std::size_t kI2cEepromSize = 256;
using I2cEepromBytes = std::array<std::uint8_t, kI2cEepromSize>;

struct NonVolatileImage {
  BoardEeprom board{};
  I2cEepromBytes i2cEeprom = erasedI2cEeprom();

  static I2cEepromBytes erasedI2cEeprom() {
    I2cEepromBytes bytes{};
    bytes.fill(0xFF);
    return bytes;
  }
};

std::vector<std::uint8_t> encodeImage(const NonVolatileImage& image);

// The image in `bytes`, or nothing with the reason in `problem`.
std::optional<NonVolatileImage> decodeImage(const std::vector<std::uint8_t>& bytes,
                                            std::string& problem);

}  // namespace kav::sim
