/* kavrilo/i2c.h - part of kavrilo.h; include that instead. */
#ifndef KAVRILO_I2C_H
#define KAVRILO_I2C_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

/* The I2C status word: the last state of the board's I2C master in the low byte, the state
 * before it in the high byte. */
#define KAVRILO_I2C_LAST_STATE(word)    ((unsigned)(word) & 0xFFu)
#define KAVRILO_I2C_EARLIER_STATE(word) (((unsigned)(word) >> 8) & 0xFFu)

/* The states of the board's I2C master (geti2cstatusstring gives their texts). */
#define KAVRILO_I2C_IDLE                 0u  /* nothing done (as the earlier state: a warning) */
#define KAVRILO_I2C_STARTED              1u  /* START condition issued */
#define KAVRILO_I2C_RESTARTED            2u  /* repeated START issued */
#define KAVRILO_I2C_STOPPED              3u  /* STOP condition detected */
#define KAVRILO_I2C_ADDR_W_ACK           4u  /* slave address + W sent, ACK received */
#define KAVRILO_I2C_ADDR_W_ACK_DONE      5u  /* slave address + W sent, ACK received, no more data to send */
#define KAVRILO_I2C_ADDR_W_NACK          6u  /* slave address + W sent, NOT ACK received: no such slave */
#define KAVRILO_I2C_DATA_SENT_ACK        7u  /* data sent, ACK received */
#define KAVRILO_I2C_DATA_SENT_NACK       8u  /* data sent, NOT ACK received */
#define KAVRILO_I2C_DATA_SENT_ACK_DONE   9u  /* data sent, ACK received, no more data to send */
#define KAVRILO_I2C_ADDR_R_ACK           10u /* slave address + R sent, ACK received */
#define KAVRILO_I2C_ADDR_R_NACK          11u /* slave address + R sent, NOT ACK received */
#define KAVRILO_I2C_DATA_RECEIVED_ACK    12u /* data received, ACK returned */
#define KAVRILO_I2C_DATA_RECEIVED_NACK   13u /* data received, NOT ACK returned (ends a read) */
#define KAVRILO_I2C_DATA_SENT_ACK_TO_READ 14u /* data sent, ACK received, no more data to read */
#define KAVRILO_I2C_ARBITRATION_LOST     15u /* another master took the bus */
#define KAVRILO_I2C_TIMEOUT              16u /* the bus did not answer in time */
#define KAVRILO_I2C_UNKNOWN_COMMAND      17u /* the master was asked for something it does not know */
#define KAVRILO_I2C_ADDRESS_RESERVED     18u /* a reserved slave address was used */

/* Transfer counts of writei2c, readi2c and wrdi2c. */
#define KAVRILO_I2C_MIN_COUNT 1
#define KAVRILO_I2C_MAX_COUNT 1024
/* Room scani2c needs in its address list. */
#define KAVRILO_I2C_SCAN_CAPACITY 126

KAVRILO_BEGIN_DECLS

/* I2C transactions on the board's bus. Slave addresses are in 8-bit form (7-bit address in bits
 * 7..1); bit 0 is cleared before sending. Counts run from 1 to 1024; other counts are refused
 * with ERR_WRI2C_INVALID_SIZE / ERR_RDI2C_INVALID_SIZE before anything is sent. `status`
 * receives the I2C status word, also when the bus transaction failed (ERR_WRI2C_FAILED,
 * ERR_RDI2C_FAILED, ERR_WRDI2C_FAILED); geti2cstatusstring() gives its text. On a transport
 * failure or a device error reply no out parameter is written. */

/* Writes `count` bytes of `data` to the slave. */
KAVRILO_API int32_t KAVRILO_CALL writei2c(uint8_t slaveaddr, const uint8_t* data, uint16_t count,
                                          uint16_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/* Reads *count bytes into `data` (room for *count bytes); *count then holds the number of bytes
 * the board read, never more than asked for. */
KAVRILO_API int32_t KAVRILO_CALL readi2c(uint8_t slaveaddr, uint8_t* data, uint16_t* count,
                                         uint16_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/* Lists the slaves that answer: up to 126 addresses into `addrlist` (room for 126 bytes), their
 * number into *count. */
KAVRILO_API int32_t KAVRILO_CALL scani2c(uint8_t* addrlist, uint8_t* count,
                                         uint32_t timeout) KAVRILO_NOEXCEPT;

/* Writes `wrcount` bytes, then reads *rdcount bytes, in one board command; as readi2c. */
KAVRILO_API int32_t KAVRILO_CALL wrdi2c(uint8_t slaveaddr, const uint8_t* wrdata, uint16_t wrcount,
                                        uint8_t* rddata, uint16_t* rdcount, uint16_t* status,
                                        uint32_t timeout) KAVRILO_NOEXCEPT;

/* The board's answer byte for one slave address; ERR_CHK_SLAVE_ADDR if its reply does not answer. */
KAVRILO_API int32_t KAVRILO_CALL chkslvaddr(uint8_t slaveaddr, uint8_t* answer,
                                            uint32_t timeout) KAVRILO_NOEXCEPT;

/* The I2C bus clock: one SCL period lasts high + low periods of a 60 MHz reference. The sum
 * must lie in 60..120000 (1 MHz down to 500 Hz), else ERR_INVALID_SCL_FREQUENCY. */
KAVRILO_API int32_t KAVRILO_CALL setsclhilo(uint16_t high, uint16_t low,
                                            uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getsclhilo(uint16_t* high, uint16_t* low,
                                            uint32_t timeout) KAVRILO_NOEXCEPT;
/* The clock as a frequency in Hz: 500 up to about 1 MHz, rounded to an even period count. */
KAVRILO_API int32_t KAVRILO_CALL setscl(uint32_t freq, uint32_t timeout) KAVRILO_NOEXCEPT;
/* *freq is 0 on any failure. */
KAVRILO_API int32_t KAVRILO_CALL getscl(uint32_t* freq, uint32_t timeout) KAVRILO_NOEXCEPT;

/* The text of an I2C status word: the earlier state's text directly followed by the last
 * state's. Constant text of the library, valid while it is loaded; only the low 16 bits of
 * `status` count. */
KAVRILO_API const char* KAVRILO_CALL geti2cstatusstring(uint16_t status) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

#endif
