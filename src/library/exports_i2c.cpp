// Exports of the I2C family: the bus transactions, the bus clock and the status texts.
#include "i2c/scl_clock.h"
#include "i2c/status_string.h"
#include "i2c/transactions.h"
#include "kavrilo.h"
#include "library/export_guard.h"

extern "C" {

KAVRILO_API const char* KAVRILO_CALL geti2cstatusstring(uint16_t status) noexcept { return kav::guarded("", [&] { return kav::i2c::i2cStatusString(status); }); }
// The timeout is used twice: it limits the wait for the lock, then goes undiminished to the
// transaction. With 1000, a call may spend nearly 1000 ms waiting before its exchange even starts.
KAVRILO_API int32_t KAVRILO_CALL writei2c(uint8_t slaveaddr, const uint8_t* data, uint16_t count, uint16_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::writeI2C(slaveaddr, data, count, status, timeout); }); }
// count goes in as the number wanted and comes back as the number read, never more: 16 asked and
// 20 reported gives 16. If the status word is not accepted, count and status are written but data
// is not.
KAVRILO_API int32_t KAVRILO_CALL readi2c(uint8_t slaveaddr, uint8_t* data, uint16_t* count, uint16_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::readI2C(slaveaddr, data, count, status, timeout); }); }
// addrlist needs room for 126 entries whatever the bus holds; a reported count of 200 is cut to
// 126.
KAVRILO_API int32_t KAVRILO_CALL scani2c(uint8_t* addrlist, uint8_t* count, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::scanI2C(addrlist, count, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setsclhilo(uint16_t high, uint16_t low, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::setSclCounts(high, low, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getsclhilo(uint16_t* high, uint16_t* low, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::getSclCounts(high, low, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setscl(uint32_t freq, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::setSclFrequency(freq, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getscl(uint32_t* freq, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::getSclFrequency(freq, timeout); }); }
// The write count is checked before the read count, so with both at 0 the result is
// ERR_WRI2C_INVALID_SIZE.
KAVRILO_API int32_t KAVRILO_CALL wrdi2c(uint8_t slaveaddr, const uint8_t* wrdata, uint16_t wrcount, uint8_t* rddata, uint16_t* rdcount, uint16_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::writeReadI2C(slaveaddr, wrdata, wrcount, rddata, rdcount, status, timeout); }); }
// Bit 0 of the address is dropped: 0xA1 and 0xA0 ask the same question.
KAVRILO_API int32_t KAVRILO_CALL chkslvaddr(uint8_t slaveaddr, uint8_t* answer, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return kav::i2c::checkSlaveAddress(slaveaddr, answer, timeout); }); }

}
