#include "i2c/transactions.h"

#include <algorithm>

#include "i2c/command.h"
#include "i2c/status_text.h"
#include "kavrilo.h"

namespace kav::i2c {
namespace {

enum Command : std::uint8_t {
  kWrite = 0x57,         // 'W'
  kRead = 0x52,          // 'R'
  kWriteRead = 0x08,
  kScan = 0x53,          // 'S'
  kCheckAddress = 0x54,  // 'T'
};

// Write, read and write-then-read replies: echo, unused byte, status word, count, data.
constexpr std::size_t kStatusAt = 2;
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kDataAt = 6;
constexpr std::size_t kWriteReplyCapacity = 6;
constexpr std::size_t kScanReplyCapacity = 128;
constexpr std::size_t kCheckReplyCapacity = 3;

// The slave's address goes out with its read/write bit clear: the command says the direction.
std::uint8_t busAddress(std::uint8_t slaveAddress) {
  return static_cast<std::uint8_t>(slaveAddress & 0xFE);
}

// Hands a read or write-then-read reply to the caller. The count of bytes read never exceeds the
// count asked for, so it always describes what lies in the caller's buffer.
std::int32_t deliverRead(const Reply& reply, std::uint16_t requested, std::uint8_t* data,
                         std::uint16_t* count, std::uint16_t* status, std::int32_t rejected) {
  if (!reply.answered) {
    *status = 0;
    *count = 0;
    return ERR_UNKNOWN_RESULT;
  }
  const std::uint16_t word = reply.word(kStatusAt);
  const std::uint16_t read = std::min(reply.word(kCountAt), requested);
  *status = word;
  *count = read;
  if (!i2cStatusAccepted(word)) return rejected;
  std::copy_n(reply.bytes.begin() + kDataAt, read, data);
  return SUCCESS;
}

}  // namespace

std::int32_t writeI2C(std::uint8_t slaveAddress, const std::uint8_t* data, std::uint16_t count,
                      std::uint16_t* status, std::uint32_t timeout) {
  if (!validTransferCount(count)) return ERR_WRI2C_INVALID_SIZE;
  Request request(kWrite);
  request.byte(busAddress(slaveAddress)).word(count).bytes(data, count);
  const Reply reply = exchange(request, kWriteReplyCapacity, timeout);
  if (reply.transportCode != 0) return reply.transportCode;
  if (!reply.answered) {
    *status = 0;
    return ERR_UNKNOWN_RESULT;
  }
  *status = reply.word(kStatusAt);
  return i2cStatusAccepted(*status) ? SUCCESS : ERR_WRI2C_FAILED;
}

std::int32_t readI2C(std::uint8_t slaveAddress, std::uint8_t* data, std::uint16_t* count,
                     std::uint16_t* status, std::uint32_t timeout) {
  const std::uint16_t requested = *count;
  if (!validTransferCount(requested)) return ERR_RDI2C_INVALID_SIZE;
  Request request(kRead);
  request.byte(busAddress(slaveAddress)).word(requested);
  const Reply reply = exchange(request, kDataAt + requested, timeout);
  if (reply.transportCode != 0) return reply.transportCode;
  return deliverRead(reply, requested, data, count, status, ERR_RDI2C_FAILED);
}

std::int32_t writeReadI2C(std::uint8_t slaveAddress, const std::uint8_t* writeData,
                          std::uint16_t writeCount, std::uint8_t* readData,
                          std::uint16_t* readCount, std::uint16_t* status, std::uint32_t timeout) {
  if (!validTransferCount(writeCount)) return ERR_WRI2C_INVALID_SIZE;
  const std::uint16_t requested = *readCount;
  if (!validTransferCount(requested)) return ERR_RDI2C_INVALID_SIZE;
  Request request(kWriteRead);
  request.byte(busAddress(slaveAddress)).word(writeCount).word(requested).bytes(writeData, writeCount);
  const Reply reply = exchange(request, kDataAt + requested, timeout);
  if (reply.transportCode != 0) return reply.transportCode;
  return deliverRead(reply, requested, readData, readCount, status, ERR_WRDI2C_FAILED);
}

std::int32_t scanI2C(std::uint8_t* addressList, std::uint8_t* count, std::uint32_t timeout) {
  const Reply reply = exchange(Request(kScan), kScanReplyCapacity, timeout);
  if (reply.transportCode != 0) return reply.transportCode;
  if (!reply.answered) {
    *count = 0;
    return ERR_UNKNOWN_RESULT;
  }
  // A count byte above what the reply buffer can carry is cut to the list's room.
  const auto found = static_cast<std::uint8_t>(std::min<std::size_t>(reply.byte(1), kMaxScanAddresses));
  *count = found;
  std::copy_n(reply.bytes.begin() + 2, found, addressList);
  return SUCCESS;
}

std::int32_t checkSlaveAddress(std::uint8_t slaveAddress, std::uint8_t* answer,
                               std::uint32_t timeout) {
  Request request(kCheckAddress);
  request.byte(busAddress(slaveAddress));
  const Reply reply = exchange(request, kCheckReplyCapacity, timeout);
  if (reply.transportCode != 0) return reply.transportCode;
  if (!reply.answered) {
    *answer = 0;
    return ERR_CHK_SLAVE_ADDR;
  }
  *answer = reply.byte(2);
  return SUCCESS;
}

}  // namespace kav::i2c
