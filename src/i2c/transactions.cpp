#include "i2c/transactions.h"

#include <algorithm>

#include "i2c/status_text.h"
#include "kavrilo.h"
#include "transport/command_exchange.h"

namespace kav::i2c {
namespace {

enum Command : std::uint8_t {
  kWrite = 0x57,  // 'W'
  kRead = 0x52,   // 'R'
  kWriteRead = 0x08,
  kScan = 0x53,          // 'S'
  kCheckAddress = 0x54,  // 'T'
};

// Write, read and write-then-read replies: echo, unused byte, status word, count, data.
constexpr std::size_t kStatusAt = 2;
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kDataAt = 6;
constexpr std::uint32_t kWriteReplyCapacity = 6;
constexpr std::uint32_t kScanReplyCapacity = 128;
constexpr std::uint32_t kCheckReplyCapacity = 3;
// Scan reply: echo, count, the addresses.
constexpr std::size_t kScanCountAt = 1;
constexpr std::size_t kScanListAt = 2;
constexpr std::size_t kAnswerAt = 2;  // of the address check reply

// The slave's address goes out with its read/write bit clear: the command says the direction.
std::uint8_t busAddress(std::uint8_t slaveAddress) {
  return static_cast<std::uint8_t>(slaveAddress & 0xFE);
}

// The count of bytes read never exceeds the count asked for, so it always describes what lies in
// the caller's buffer.
std::uint16_t bytesRead(const CommandReply& reply, std::uint16_t requested) {
  return std::min(reply.word(kCountAt), requested);
}

// A read reply carries its head, and the data only when the status word says the read was done.
std::uint32_t readReplyLength(const CommandReply& reply, std::uint16_t requested) {
  const bool done = i2cStatusAccepted(reply.word(kStatusAt));
  return static_cast<std::uint32_t>(kDataAt + (done ? bytesRead(reply, requested) : 0));
}

std::uint8_t scannedCount(const CommandReply& reply) {
  // A count byte above what the reply buffer can carry is cut to the list's room.
  return static_cast<std::uint8_t>(
      std::min<std::size_t>(reply.byte(kScanCountAt), kMaxScanAddresses));
}

// The read and write-then-read: one request, one reply laid out alike.
std::int32_t runRead(const CommandRequest& request, std::uint16_t requested, std::uint8_t* data,
                     std::uint16_t* count, std::uint16_t* status, std::int32_t rejected,
                     std::uint32_t timeout) {
  return runCommand(
      request, static_cast<std::uint32_t>(kDataAt + requested),
      [&](const CommandReply& reply) { return readReplyLength(reply, requested); }, timeout,
      [&](const CommandReply& reply) {
        const std::uint16_t word = reply.word(kStatusAt);
        const std::uint16_t read = bytesRead(reply, requested);
        *status = word;
        *count = read;
        if (!i2cStatusAccepted(word)) return rejected;
        std::copy_n(reply.bytes.begin() + kDataAt, read, data);
        return SUCCESS;
      },
      [&] { *status = *count = 0; });
}

}  // namespace

std::int32_t writeI2C(std::uint8_t slaveAddress, const std::uint8_t* data, std::uint16_t count,
                      std::uint16_t* status, std::uint32_t timeout) {
  if (!validTransferCount(count)) return ERR_WRI2C_INVALID_SIZE;
  CommandRequest request(kWrite);
  request.byte(busAddress(slaveAddress)).word(count).append(data, count);
  return runCommand(
      request, kWriteReplyCapacity, kStatusAt + 2, timeout,
      [&](const CommandReply& reply) {
        *status = reply.word(kStatusAt);
        return i2cStatusAccepted(*status) ? SUCCESS : ERR_WRI2C_FAILED;
      },
      [&] { *status = 0; });
}

std::int32_t readI2C(std::uint8_t slaveAddress, std::uint8_t* data, std::uint16_t* count,
                     std::uint16_t* status, std::uint32_t timeout) {
  const std::uint16_t requested = *count;
  if (!validTransferCount(requested)) return ERR_RDI2C_INVALID_SIZE;
  CommandRequest request(kRead);
  request.byte(busAddress(slaveAddress)).word(requested);
  return runRead(request, requested, data, count, status, ERR_RDI2C_FAILED, timeout);
}

std::int32_t writeReadI2C(std::uint8_t slaveAddress, const std::uint8_t* writeData,
                          std::uint16_t writeCount, std::uint8_t* readData,
                          std::uint16_t* readCount, std::uint16_t* status, std::uint32_t timeout) {
  if (!validTransferCount(writeCount)) return ERR_WRI2C_INVALID_SIZE;
  const std::uint16_t requested = *readCount;
  if (!validTransferCount(requested)) return ERR_RDI2C_INVALID_SIZE;
  CommandRequest request(kWriteRead);
  request.byte(busAddress(slaveAddress))
      .word(writeCount)
      .word(requested)
      .append(writeData, writeCount);
  return runRead(request, requested, readData, readCount, status, ERR_WRDI2C_FAILED, timeout);
}

std::int32_t scanI2C(std::uint8_t* addressList, std::uint8_t* count, std::uint32_t timeout) {
  return runCommand(
      CommandRequest(kScan), kScanReplyCapacity,
      [](const CommandReply& reply) {
        return static_cast<std::uint32_t>(kScanListAt + scannedCount(reply));
      },
      timeout,
      [&](const CommandReply& reply) {
        const std::uint8_t found = scannedCount(reply);
        *count = found;
        std::copy_n(reply.bytes.begin() + kScanListAt, found, addressList);
        return SUCCESS;
      },
      [&] { *count = 0; });
}

std::int32_t checkSlaveAddress(std::uint8_t slaveAddress, std::uint8_t* answer,
                               std::uint32_t timeout) {
  CommandRequest request(kCheckAddress);
  request.byte(busAddress(slaveAddress));
  return runCommand(
      request, kCheckReplyCapacity, kAnswerAt + 1, timeout,
      [&](const CommandReply& reply) {
        *answer = reply.byte(kAnswerAt);
        return SUCCESS;
      },
      [&] { *answer = 0; }, ERR_CHK_SLAVE_ADDR);
}

}  // namespace kav::i2c
