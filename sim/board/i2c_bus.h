// The board's I2C master and the slaves on its bus. Each transaction ends with the master's
// status word: the low byte its last state, the high byte the state before, in the state numbers
// of the board's I2C master (3 STOP, 6 SLV+W NOT ACK, 7 data sent ACK, 8 data sent NOT ACK,
// 9 data sent, no more to send, 11 SLV+R NOT ACK, 13 data received, NOT ACK returned, 17 unknown
// value or command, ...).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "board/eeprom_image.h"

namespace kav::sim {

namespace i2c_state {
inline constexpr std::uint8_t Idle = 0;
inline constexpr std::uint8_t Started = 1;
inline constexpr std::uint8_t Stop = 3;
inline constexpr std::uint8_t AddressWriteNack = 6;
inline constexpr std::uint8_t DataSentAck = 7;
inline constexpr std::uint8_t DataSentNack = 8;
inline constexpr std::uint8_t DataSentDone = 9;
inline constexpr std::uint8_t AddressReadNack = 11;
inline constexpr std::uint8_t DataReceivedNack = 13;
inline constexpr std::uint8_t UnknownCommand = 17;
}  // namespace i2c_state

constexpr std::uint16_t i2cStatus(std::uint8_t previous, std::uint8_t last) noexcept {
  return static_cast<std::uint16_t>(previous << 8 | last);
}

// A device on the bus. Addresses are in the 8-bit form (7-bit address in bits 7..1).
class I2cSlave {
 public:
  virtual ~I2cSlave() = default;
  // A write transaction: returns how many bytes the slave acknowledged (it stops at the first
  // byte it does not acknowledge).
  virtual std::size_t write(const std::vector<std::uint8_t>& data) = 0;
  // A read transaction of `count` bytes.
  virtual std::vector<std::uint8_t> read(std::size_t count) = 0;
};

// A 24C02: 256 bytes, 8-byte pages. A write's first byte sets the word address, the following
// bytes go into the page and wrap inside it; reads run on from the word address through the
// whole memory. `changed` is called after every write that stored bytes.
class Eeprom24c02 : public I2cSlave {
 public:
  Eeprom24c02(I2cEepromBytes& memory, std::function<void()> changed);
  std::size_t write(const std::vector<std::uint8_t>& data) override;
  std::vector<std::uint8_t> read(std::size_t count) override;

 private:
  I2cEepromBytes& memory_;
  std::function<void()> changed_;
  std::uint8_t address_ = 0;
};

// An LM75-style temperature sensor: a pointer byte selects the temperature (0, read-only,
// two bytes of 1/256 degC), configuration (1, one byte), hysteresis (2) or over-temperature (3)
// register; reads repeat the selected register.
class TemperatureSensor : public I2cSlave {
 public:
  std::size_t write(const std::vector<std::uint8_t>& data) override;
  std::vector<std::uint8_t> read(std::size_t count) override;
  void setTemperature(double celsius) noexcept;

 private:
  std::vector<std::uint8_t> registerBytes(std::uint8_t pointer) const;
  std::uint8_t pointer_ = 0;
  std::int16_t temperature_ = 0x1900;  // 25.0 degC
  std::uint8_t configuration_ = 0;
  std::int16_t hysteresis_ = 0x4B00;       // 75 degC
  std::int16_t overTemperature_ = 0x5000;  // 80 degC
};

struct I2cWriteResult {
  std::uint16_t status = 0;
  std::size_t count = 0;  // bytes acknowledged
};

struct I2cReadResult {
  std::uint16_t status = 0;
  std::vector<std::uint8_t> data;
};

class I2cBus {
 public:
  void attach(std::uint8_t address, std::unique_ptr<I2cSlave> slave);
  I2cSlave* slave(std::uint8_t address) const noexcept;

  I2cWriteResult write(std::uint8_t address, const std::vector<std::uint8_t>& data);
  I2cReadResult read(std::uint8_t address, std::size_t count);
  // Write, repeated start, read; fails at the first step that is not acknowledged.
  I2cReadResult writeRead(std::uint8_t address, const std::vector<std::uint8_t>& data,
                          std::size_t count);
  // The 8-bit addresses of every slave, ascending.
  std::vector<std::uint8_t> scan() const;

 private:
  std::map<std::uint8_t, std::unique_ptr<I2cSlave>> slaves_;
};

}  // namespace kav::sim
