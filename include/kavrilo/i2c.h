/* kavrilo/i2c.h - part of kavrilo.h; include that instead. */
/**
 * @file kavrilo/i2c.h
 * @brief Transactions on the board's I2C bus, its clock, and the texts of its status words.
 */
#ifndef KAVRILO_I2C_H
#define KAVRILO_I2C_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

/**
 * @defgroup i2c I2C
 * @brief Transactions on the board's I2C bus, run by the board's I2C master.
 *
 * Slave addresses are in 8-bit form: the 7-bit address in bits 7..1 (the 24C02-style EEPROM at
 * 7-bit 0x50 is 0xA0); bit 0 is cleared before sending. Counts run from 1 to 1024; other counts
 * are refused with ERR_WRI2C_INVALID_SIZE / ERR_RDI2C_INVALID_SIZE before anything is sent.
 * `status` receives the I2C status word, also when the bus transaction failed
 * (ERR_WRI2C_FAILED, ERR_RDI2C_FAILED, ERR_WRDI2C_FAILED); geti2cstatusstring() gives its
 * text. On a @ref transfer_codes "transfer code" no out value is written.
 * @{
 */

/** @name The I2C status word
 * The last state of the board's I2C master in the low byte, the state before it in the high
 * byte. A transaction succeeded when both are states of success in their place.
 * @{ */
#define KAVRILO_I2C_LAST_STATE(word)    ((unsigned)(word) & 0xFFu)        /**< the last state of a status word */
#define KAVRILO_I2C_EARLIER_STATE(word) (((unsigned)(word) >> 8) & 0xFFu) /**< the state before it */

#define KAVRILO_I2C_IDLE                  0u  /**< nothing done (as the earlier state: a warning) */
#define KAVRILO_I2C_STARTED               1u  /**< START condition issued */
#define KAVRILO_I2C_RESTARTED             2u  /**< repeated START issued */
#define KAVRILO_I2C_STOPPED               3u  /**< STOP condition detected */
#define KAVRILO_I2C_ADDR_W_ACK            4u  /**< slave address + W sent, ACK received */
#define KAVRILO_I2C_ADDR_W_ACK_DONE       5u  /**< slave address + W sent, ACK received, no more data to send */
#define KAVRILO_I2C_ADDR_W_NACK           6u  /**< slave address + W sent, NOT ACK received: no such slave */
#define KAVRILO_I2C_DATA_SENT_ACK         7u  /**< data sent, ACK received */
#define KAVRILO_I2C_DATA_SENT_NACK        8u  /**< data sent, NOT ACK received */
#define KAVRILO_I2C_DATA_SENT_ACK_DONE    9u  /**< data sent, ACK received, no more data to send */
#define KAVRILO_I2C_ADDR_R_ACK            10u /**< slave address + R sent, ACK received */
#define KAVRILO_I2C_ADDR_R_NACK           11u /**< slave address + R sent, NOT ACK received */
#define KAVRILO_I2C_DATA_RECEIVED_ACK     12u /**< data received, ACK returned */
#define KAVRILO_I2C_DATA_RECEIVED_NACK    13u /**< data received, NOT ACK returned (ends a read; a success only as the earlier state) */
#define KAVRILO_I2C_DATA_SENT_ACK_TO_READ 14u /**< data sent, ACK received, no more data to read */
#define KAVRILO_I2C_ARBITRATION_LOST      15u /**< another master took the bus */
#define KAVRILO_I2C_TIMEOUT               16u /**< the bus did not answer in time */
#define KAVRILO_I2C_UNKNOWN_COMMAND       17u /**< the master was asked for something it does not know */
#define KAVRILO_I2C_ADDRESS_RESERVED      18u /**< a reserved slave address was used */
/** @} */

#define KAVRILO_I2C_MIN_COUNT 1        /**< the smallest transfer count */
#define KAVRILO_I2C_MAX_COUNT 1024     /**< the largest transfer count */
#define KAVRILO_I2C_SCAN_CAPACITY 126  /**< room scani2c() needs in its address list */

KAVRILO_BEGIN_DECLS

/**
 * @brief Writes bytes to a slave.
 *
 * @param slaveaddr Slave address in 8-bit form; bit 0 is cleared.
 * @param data The bytes to write, `count` of them.
 * @param count 1..1024.
 * @param[out] status Receives the I2C status word.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_WRI2C_INVALID_SIZE (nothing sent, nothing written); ERR_WRI2C_FAILED, when
 *     the slave did not take the bytes (*status tells how far it got); ERR_UNKNOWN_RESULT, with
 *     *status 0; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL writei2c(uint8_t slaveaddr, const uint8_t* data, uint16_t count,
                                          uint16_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads bytes from a slave.
 *
 * @param slaveaddr Slave address in 8-bit form; bit 0 is cleared.
 * @param[out] data Room for *count bytes; receives the bytes read.
 * @param[in,out] count In: how many bytes to read, 1..1024. Out: how many the board read, never
 *     more than asked for.
 * @param[out] status Receives the I2C status word.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_RDI2C_INVALID_SIZE (nothing sent, nothing written); ERR_RDI2C_FAILED, with
 *     *status and *count set and `data` untouched; ERR_UNKNOWN_RESULT, with *status and *count 0;
 *     or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL readi2c(uint8_t slaveaddr, uint8_t* data, uint16_t* count,
                                         uint16_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Lists the slaves that answer on the bus.
 *
 * @param[out] addrlist Room for 126 bytes (KAVRILO_I2C_SCAN_CAPACITY); receives the addresses
 *     of the slaves that answered, as the board reports them.
 * @param[out] count Receives how many.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *count 0; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL scani2c(uint8_t* addrlist, uint8_t* count,
                                         uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes bytes to a slave, then reads from it, in one board command.
 *
 * The usual way to read a register or EEPROM cell: write its address, read its contents.
 *
 * @param slaveaddr Slave address in 8-bit form; bit 0 is cleared.
 * @param wrdata The bytes to write, `wrcount` of them.
 * @param wrcount 1..1024; checked first.
 * @param[out] rddata Room for *rdcount bytes; receives the bytes read.
 * @param[in,out] rdcount In: how many bytes to read, 1..1024. Out: how many the board read.
 * @param[out] status Receives the I2C status word.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_WRI2C_INVALID_SIZE or ERR_RDI2C_INVALID_SIZE (nothing sent, nothing
 *     written); ERR_WRDI2C_FAILED, with *status and *rdcount set and `rddata` untouched;
 *     ERR_UNKNOWN_RESULT, with *status and *rdcount 0; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL wrdi2c(uint8_t slaveaddr, const uint8_t* wrdata, uint16_t wrcount,
                                        uint8_t* rddata, uint16_t* rdcount, uint16_t* status,
                                        uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Asks the board about one slave address.
 *
 * @param slaveaddr Slave address in 8-bit form; bit 0 is cleared.
 * @param[out] answer Receives the board's answer byte.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_CHK_SLAVE_ADDR, with *answer 0, when the reply does not answer the
 *     command; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL chkslvaddr(uint8_t slaveaddr, uint8_t* answer,
                                            uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the I2C bus clock as its high and low periods.
 *
 * One SCL period lasts high + low periods of a 60 MHz reference.
 *
 * @param high SCL high phase, in 60 MHz periods.
 * @param low SCL low phase, in 60 MHz periods. high + low must lie in 60..120000 (1 MHz down to
 *     500 Hz).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_INVALID_SCL_FREQUENCY (nothing sent); ERR_UNKNOWN_RESULT; or a
 *     @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL setsclhilo(uint16_t high, uint16_t low,
                                            uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the I2C bus clock as its high and low periods.
 *
 * @param[out] high Receives the SCL high phase, in 60 MHz periods.
 * @param[out] low Receives the SCL low phase, in 60 MHz periods.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with both 0; or a @ref transfer_codes "transfer code",
 *     nothing written.
 */
KAVRILO_API int32_t KAVRILO_CALL getsclhilo(uint16_t* high, uint16_t* low,
                                            uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the I2C bus clock as a frequency.
 *
 * The period 60 MHz / freq is rounded to an even count of reference periods, split equally
 * between high and low: getscl() then gives the frequency of that count (400000 stays 400000).
 *
 * @param freq Frequency in Hz, 500 up to a little above 1000000.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_INVALID_SCL_FREQUENCY for 0 or a frequency outside the range (nothing
 *     sent); ERR_UNKNOWN_RESULT; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL setscl(uint32_t freq, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the I2C bus clock as a frequency.
 *
 * @param[out] freq Receives 60 MHz / (high + low) in Hz; 0 on any failure.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL getscl(uint32_t* freq, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief The text of an I2C status word.
 *
 * The earlier state's text directly followed by the last state's: 0x0903 gives
 * "Data byte(s) sent; ACK has been received; no more data to send-> STOP condition was
 * detected". Needs no board.
 *
 * @param status An I2C status word; only its low 16 bits count.
 * @returns Text of at most 127 characters, never NULL: constant text of the library, valid
 *     while it is loaded.
 */
KAVRILO_API const char* KAVRILO_CALL geti2cstatusstring(uint16_t status) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

/** @} */

#endif
