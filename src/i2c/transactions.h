// The I2C transactions the board runs on its bus for the host: write, read, write-then-read, the
// bus scan and the check of one slave address. Each is one board command exchange.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::i2c {

// Transfer counts run from 1 to 1024 bytes.
inline constexpr std::uint16_t kMaxTransferCount = 1024;
inline constexpr bool validTransferCount(std::uint16_t count) noexcept {
  return count >= 1 && count <= kMaxTransferCount;
}

// The scan list holds at most this many addresses: the caller's list must have room for them.
inline constexpr std::size_t kMaxScanAddresses = 126;

// Out parameters are the client's pointers. A count out of range, a transport failure or a device
// error reply leaves every one of them as the caller had it.
std::int32_t writeI2C(std::uint8_t slaveAddress, const std::uint8_t* data, std::uint16_t count,
                      std::uint16_t* status, std::uint32_t timeout);
std::int32_t readI2C(std::uint8_t slaveAddress, std::uint8_t* data, std::uint16_t* count,
                     std::uint16_t* status, std::uint32_t timeout);
std::int32_t writeReadI2C(std::uint8_t slaveAddress, const std::uint8_t* writeData,
                          std::uint16_t writeCount, std::uint8_t* readData,
                          std::uint16_t* readCount, std::uint16_t* status, std::uint32_t timeout);
std::int32_t scanI2C(std::uint8_t* addressList, std::uint8_t* count, std::uint32_t timeout);
std::int32_t checkSlaveAddress(std::uint8_t slaveAddress, std::uint8_t* answer,
                               std::uint32_t timeout);

}  // namespace kav::i2c
