// The controller board's firmware: takes one whole request message and answers with one reply
// message, drives the TMC428, runs homing and joystick mode, keeps its EEPROM, reads its ADC
// inputs and runs its I2C master. It runs on a clock its host advances (in real time, or by
// hand in tests). Not thread-safe: its host serialises every call.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/eeprom_image.h"
#include "board/homing.h"
#include "board/i2c_bus.h"
#include "board/joystick.h"
#include "board/tmc428.h"

namespace kav::sim {

// The board's device error numbers, sent as the reply 0xFF, number.
enum class DeviceError : std::uint8_t {
  I2cNotReady = 0xFE,
  SpiNotReady = 0xFD,
  HomingInProgress = 0xFC,
  JoystickModeActive = 0xFB,
  UnknownCommand = 0xFA,
};

using Message = std::vector<std::uint8_t>;

Message deviceErrorReply(DeviceError error);

// Faults of the board itself, for tests of the error paths above the transport.
struct BoardFaults {
  bool spiNotReady = false;  // TMC428 commands answer 0xFF 0xFD
  bool i2cNotReady = false;  // I2C commands answer 0xFF 0xFE
  bool eepromFails = false;  // EEPROM accesses report failure in their outcome byte
};

inline constexpr std::uint8_t kTemperatureSensorAddress = 0x90;
inline constexpr std::uint8_t kI2cEepromAddress = 0xA0;
inline constexpr std::size_t kMaxI2cTransfer = 1024;

class Board {
 public:
  // Powers up with the default EEPROM contents.
  Board();

  // One request in, one reply out. Never throws for any request bytes.
  Message handle(const Message& request);

  // Runs the board for `microseconds` of its time.
  void advance(std::uint64_t microseconds);
  std::uint64_t nowMicroseconds() const noexcept { return now_; }
  // Whether the board has nothing to do until the next request (its host may sleep).
  bool idle() const noexcept;

  // Powers up again from `image` (the parameters are loaded from it, as at reset).
  void loadImage(const NonVolatileImage& image);
  const NonVolatileImage& image() const noexcept { return image_; }
  // Called with the encoded image whenever the EEPROM or the I2C EEPROM changed; returns
  // whether it was stored. Unset: the EEPROM lives in memory only.
  void setPersistence(std::function<bool(const std::vector<std::uint8_t>&)> store);

  Tmc428& chip() noexcept { return chip_; }
  const Tmc428& chip() const noexcept { return chip_; }
  const Homing& homing() const noexcept { return homing_; }
  Joystick& joystick() noexcept { return joystick_; }
  I2cBus& i2c() noexcept { return i2c_; }
  TemperatureSensor& temperatureSensor() noexcept { return *temperature_; }
  BoardFaults& faults() noexcept { return faults_; }

  void setStickDeflection(int axis, std::int32_t deflection) noexcept {
    joystick_.setDeflection(axis, deflection);
  }
  void setAdcValue(int channel, std::uint16_t value) noexcept {
    adc_[static_cast<std::size_t>(channel)] = value;
  }
  std::uint8_t driverChainControl() const noexcept { return driverChain_; }
  std::uint16_t sclHigh() const noexcept { return sclHigh_; }
  std::uint16_t sclLow() const noexcept { return sclLow_; }

 private:
  friend struct CommandTable;

  // The command handlers, one per code (the table in board.cpp says which).
  Message writeRegister(const Message& request);
  Message readRegister(const Message& request);
  Message setAcceleration(const Message& request);
  Message setThreeTargets(const Message& request);
  Message readPositionsAndVelocities(const Message& request);
  Message initPosition(const Message& request);
  Message savePosition(const Message& request);
  Message restorePosition(const Message& request);
  Message goHome(const Message& request);
  Message abortHoming(const Message& request);
  Message homingState(const Message& request);
  Message setRampMode(const Message& request);
  Message setMicrosteps(const Message& request);
  Message setSwitchesOrLastMotor(const Message& request);
  Message saveDriverTable(const Message& request);
  Message saveParameters(const Message& request);
  Message loadParameters(const Message& request);
  Message defaultParameters(const Message& request);
  Message driverChain(const Message& request);
  Message joystickMode(const Message& request);
  Message adcValues(const Message& request);
  Message setJoystickTolerances(const Message& request);
  Message joystickTolerances(const Message& request);
  Message i2cWrite(const Message& request);
  Message i2cRead(const Message& request);
  Message i2cWriteRead(const Message& request);
  Message i2cScan(const Message& request);
  Message i2cCheckAddress(const Message& request);
  Message setSclCounts(const Message& request);
  Message sclCounts(const Message& request);

  void applyParameters(const BoardParameters& parameters);
  BoardParameters currentParameters() const;
  // Writes the EEPROM through; returns the outcome byte (0 done).
  std::uint8_t persist();
  std::uint8_t eepromReadOutcome() const noexcept { return faults_.eepromFails ? 1 : 0; }
  Message withRegister(std::uint8_t code, std::uint8_t selector, int motor,
                       MotorRegister reg) const;

  Tmc428 chip_;
  Homing homing_;
  Joystick joystick_;
  I2cBus i2c_;
  TemperatureSensor* temperature_ = nullptr;
  NonVolatileImage image_;
  std::function<bool(const std::vector<std::uint8_t>&)> store_;
  BoardFaults faults_;
  std::array<std::uint16_t, kMotorCount> adc_{};
  std::uint8_t driverChain_ = 0;
  std::uint16_t sclHigh_ = 300;
  std::uint16_t sclLow_ = 300;
  std::uint64_t now_ = 0;
  std::uint64_t pendingClocks_ = 0;  // chip clocks not yet run, times 1e6
};

}  // namespace kav::sim
