// The controller board's firmware: takes one whole request message and answers with one reply
// message, drives the TMC428, and runs on a clock that its host advances (in real time, or by
// hand in tests). Not thread-safe: its host serialises every call.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

class Board {
 public:
  Board();

  // One request in, one reply out. Never throws for any request bytes.
  Message handle(const Message& request);

  // Runs the board for `microseconds` of its time.
  void advance(std::uint64_t microseconds);
  std::uint64_t nowMicroseconds() const noexcept { return now_; }
  // Whether the board has nothing to do until the next request (its host may sleep).
  bool idle() const noexcept;

  Tmc428& chip() noexcept { return chip_; }
  const Tmc428& chip() const noexcept { return chip_; }

 private:
  Message readRegister(const Message& request);
  Message writeRegister(const Message& request);

  Tmc428 chip_;
  std::uint64_t now_ = 0;
  std::uint64_t pendingClockFraction_ = 0;  // chip clocks not yet run, times 1e6
};

}  // namespace kav::sim
