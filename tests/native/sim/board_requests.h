// Wire-level helpers for tests of the board model: requests built as the library builds them.
#pragma once
#include <cstdint>
#include <vector>

#include "board/board.h"

namespace kav::sim::test {

inline Message writeRequest(int motor, MotorRegister reg, std::uint32_t datum) {
  const auto address = static_cast<std::uint8_t>(motor << 5 | static_cast<int>(reg) << 1);
  return {0x77, address, static_cast<std::uint8_t>(datum >> 16 & 0xFF),
          static_cast<std::uint8_t>(datum >> 8 & 0xFF), static_cast<std::uint8_t>(datum & 0xFF)};
}

inline void writeRegister(Board& board, int motor, MotorRegister reg, std::uint32_t datum) {
  board.handle(writeRequest(motor, reg, datum));
}

// The 24-bit datum of a register read through 'r'.
inline std::uint32_t readRegister(Board& board, int motor, MotorRegister reg) {
  const auto address = static_cast<std::uint8_t>(motor << 5 | static_cast<int>(reg) << 1 | 1);
  const Message reply = board.handle({0x72, address});
  return static_cast<std::uint32_t>(reply.at(3)) << 16 |
         static_cast<std::uint32_t>(reply.at(4)) << 8 | reply.at(5);
}

inline std::int32_t readSigned24(Board& board, int motor, MotorRegister reg) {
  return signExtend24(readRegister(board, motor, reg));
}

inline std::int32_t readSigned12(Board& board, int motor, MotorRegister reg) {
  return signExtend12(readRegister(board, motor, reg));
}

inline Message error(DeviceError e) { return deviceErrorReply(e); }

}  // namespace kav::sim::test
