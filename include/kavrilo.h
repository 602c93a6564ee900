/*
 * kavrilo.h - the public C interface of the Kavrilo stepper-motor controller library.
 *
 * Every function returns a signed 32-bit result code (0 on success) unless its comment says
 * otherwise, and hands values back through pointer parameters. Text returned by the library is
 * owned by it: never modify or free it. On 32-bit Windows every function uses __stdcall.
 */
/**
 * @file kavrilo.h
 * @brief The public C interface: the result codes, geterrorstring() and, through the family
 * headers it includes, every board command.
 *
 * Include this header (and kavrilo/helpers.h for the helper interface); the family headers
 * below refuse to be included alone. See @ref conventions for what all functions share.
 */

/*
 * Threads. Every function may be called from any thread. Calls that use the open board (its
 * commands, the opens and closedevice, currentdeviceindex, the settings of setglobalparam) run
 * one at a time, each as a whole: a call waits until the calls before it have ended, in the
 * order the calls came, so every board command gets its own reply. The calls that use the board
 * list (enumdevices and the texts of its entries) and initusbmc's message likewise run one at a
 * time among themselves. A board command waits for its board at most its own timeout; after it,
 * it returns ERR_USB_WRITE_TIMEOUT with nothing sent and no out value written (so a command may
 * take up to its timeout longer than alone). The other functions wait as long as it takes. The unit conversions (vmax_calc to drhz_fullstep,
 * calcpmulpdiv, makes24bit, makes12bit), geterrorstring and geti2cstatusstring never wait.
 *
 * What is not safe, or not what a caller might expect:
 * - All threads share the one open board: an open or close on one thread changes the board the
 *   next command of every other thread talks to. (A thread that made another board current with
 *   kavrilo_use_board(), kavrilo/boards.h, acts on that one instead; calls on different boards
 *   run at the same time.)
 * - The texts of getvendorname, getproductname and getserialnumber live until the next
 *   enumdevices, whichever thread calls it. The texts of getproductversion and
 *   geti2cstatusstring belong to the calling thread until it calls the same function again.
 * - A call made on a thread that is inside a call of the library already (from a completion
 *   routine or an APC of the client's that runs during the library's alertable waits on
 *   Windows) does nothing and returns at once: board commands, the opens and closedevice with
 *   ERR_USB_IO_CALLBACK, the others with their empty answer (0 boards, index -1, empty text,
 *   "00.00", message 0). The same holds for calls made on the library's own reader thread.
 * - Unloading the library (FreeLibrary, dlclose) while another thread is inside a call is the
 *   caller's fault, as is calling from a signal handler.
 * - A board watch (Linux) is its caller's object: one thread at a time uses it.
 */
#ifndef KAVRILO_H
#define KAVRILO_H

#include <stdint.h>

/** @cond KAVRILO_PORTABILITY */
#if defined(_WIN32)
#  define KAVRILO_CALL __stdcall
#  define KAVRILO_API
#else
#  define KAVRILO_CALL
#  define KAVRILO_API __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
#  define KAVRILO_NOEXCEPT noexcept
#  define KAVRILO_BEGIN_DECLS extern "C" {
#  define KAVRILO_END_DECLS }
#else
#  define KAVRILO_NOEXCEPT
#  define KAVRILO_BEGIN_DECLS
#  define KAVRILO_END_DECLS
#endif
/** @endcond */

/* The controller's USB identifiers: the open-hardware vendor identifier 0x1209 with its
 * product identifier reserved for testing, until a product identifier of our own is assigned. */
#define KAVRILO_USB_VENDOR_ID  0x1209 /**< @brief USB vendor identifier of the controller board. */
#define KAVRILO_USB_PRODUCT_ID 0x0001 /**< @brief USB product identifier of the controller board. */

/**
 * @defgroup result_codes Result codes
 * @brief What every board command returns: 0 on success, else class * 0x10000 + case.
 *
 * Classes: 0x1 opening a board, 0x2 the open connection, 0x3 USB reports, 0x4 and 0x5 the
 * reader thread, 0x6 the registry of programs using boards, 0x7 I2C and EEPROM, 0xF replies of
 * the board. geterrorstring() gives a code's name, kavrilo_strerror() what to do about it.
 *
 * @anchor transfer_codes
 * **Transfer codes.** Every board command can fail in its exchange with the board. It then
 * returns one of: ERR_INVALID_WR_HANDLE (no board open) or another code of class 0x2;
 * ERR_DEVICE_NOT_CONNECTED; a code of classes 0x3 to 0x5 (ERR_USB_READ_TIMEOUT when the reply
 * did not come within `timeout`, ERR_USB_WRITE_TIMEOUT also when another thread's call kept the
 * library busy for all of `timeout`, ERR_USB_IO_CALLBACK when called on the reader thread or
 * from inside another call of the same thread); or a
 * refusal of the board, ERR_I2C_INIT_FAILED to ERR_UNKNOWN_ERROR. The function's own
 * description says which out values it writes then.
 * @{
 */
#define SUCCESS                            0x00000 /**< Success. */
#define ERR_NO_DEVICES_ATTACHED            0x10001 /**< Opening: the board list is empty (call enumdevices() first, or no board is attached). */
#define ERR_DEVICE_CLOSED                  0x10002 /**< Opening: the board is closed. */
#define ERR_INVALID_DEVICE_INDEX           0x10003 /**< Opening: the index names no listed board. */
#define ERR_DEVICE_INDEX_OUT_OF_RANGE      0x10004 /**< Opening: the index lies outside the board list. */
#define ERR_SERIAL_NUM_NOT_FOUND           0x10005 /**< Opening: no listed board has that serial number. */
#define ERR_DEVICE_NOT_CONNECTED           0x10006 /**< The board was removed, or its connection broke. */
#define ERR_CREATE_WR_EVENT                0x10007 /**< Opening: the write event could not be created. */
#define ERR_CREATE_WR_HANDLE               0x10008 /**< Opening: the board could not be opened for writing (permissions, or another program holds it). */
#define ERR_CREATE_SYNC_EVENT              0x10009 /**< Opening: an event between caller and reader thread could not be created. */
#define ERR_CREATE_RD_HANDLE               0x1000A /**< Opening: the board could not be opened for reading. */
#define ERR_ALLOCATE_THREADPARAM_MEM       0x1000B /**< Opening: no memory for the reader thread's block. */
#define ERR_CREATE_RDTHREAD_HANDLE         0x1000C /**< Opening: the reader thread could not be started. */
#define ERR_CREATE_RDTHREAD_REX_EVENT      0x1000D /**< Opening: the reader thread's read event could not be created. */
#define ERR_INVALID_WR_HANDLE              0x20001 /**< No board is open (the first check of every board command), or its write handle is gone. */
#define ERR_INVALID_RD_HANDLE              0x20002 /**< The open connection has no read handle. */
#define ERR_INVALID_RD_THREAD_HANDLE       0x20003 /**< The open connection has no reader thread. */
#define ERR_INVALID_TH_TO_IO_EVENT_HANDLE  0x20004 /**< The open connection lacks its reply-complete event. */
#define ERR_INVALID_IO_TO_TH_EVENT_HANDLE  0x20005 /**< The open connection lacks its reply-taken event. */
#define ERR_INVALID_RD_TH_PARAM_MEM        0x20006 /**< The open connection lacks its reader thread's block. */
#define ERR_USB_WRITE                      0x30001 /**< Writing a report to the board failed. */
#define ERR_USB_WRITE_TIMEOUT              0x30002 /**< Writing a report did not complete within the timeout, or another thread's call kept the library busy for all of it (nothing was sent). */
#define ERR_USB_WRITE_RESULT               0x30003 /**< A report was written only in part. */
#define ERR_USB_READ_TIMEOUT               0x30004 /**< The board's reply did not arrive within the timeout. */
#define ERR_USB_READ_WAIT_FAILED           0x30005 /**< Waiting for the reply failed. */
#define ERR_USB_READ_WAIT_ABANDONED        0x30006 /**< Waiting for the reply was abandoned. */
#define ERR_USB_IO_CALLBACK                0x30007 /**< A board command was called on the library's reader thread, or from inside another call of the library on the same thread (a completion routine or APC run during its alertable wait). */
#define ERR_IO_TO_TH_SETEVENT              0x40001 /**< Signalling the reader thread failed. */
#define ERR_TH_TO_IO_SETEVENT              0x40002 /**< The reader thread could not signal the caller. */
#define ERR_RD_TH_NOT_ACTIVE               0x50001 /**< The reader thread has ended. */
#define ERR_RD_TH_GET_EXIT_CODE            0x50002 /**< The reader thread's state could not be read. */
#define ERR_RD_TH_READ_RESULT              0x50003 /**< The reader thread's read gave a bad result. */
#define ERR_RD_TH_READFILE                 0x50004 /**< The reader thread could not read from the board. */
#define ERR_RD_TH_TIMEOUT                  0x50005 /**< The reader thread timed out. */
#define ERR_RD_TH_WAIT_FAILED              0x50006 /**< The reader thread's wait failed. */
#define ERR_RD_TH_WAIT_ABANDONED           0x50007 /**< The reader thread's wait was abandoned. */
#define ERR_CREATE_MMF_HANDLE              0x60001 /**< The registry of programs using boards could not be created. */
#define ERR_CREATE_MMF                     0x60002 /**< The registry of programs using boards could not be mapped. */
#define ERR_CREATE_MMF_LOCK_HANDLE         0x60003 /**< The registry's lock could not be created. */
#define ERR_LOCK_MMF                       0x60004 /**< The registry's lock was not obtained within 1000 ms. */
#define ERR_MMF_MAX_APP_NUM_REACHED        0x60005 /**< All 255 registry slots are taken: too many programs use boards. */
#define ERR_WRI2C_INVALID_SIZE             0x70001 /**< An I2C write count outside 1..1024; nothing was sent. */
#define ERR_RDI2C_INVALID_SIZE             0x70002 /**< An I2C read count outside 1..1024; nothing was sent. */
#define ERR_WRI2C_FAILED                   0x70003 /**< The I2C write ended in a state that is not a success (see its status word). */
#define ERR_RDI2C_FAILED                   0x70004 /**< The I2C read ended in a state that is not a success (see its status word). */
#define ERR_WRDI2C_FAILED                  0x70005 /**< The I2C write-then-read ended in a state that is not a success. */
#define ERR_INVALID_SCL_FREQUENCY          0x70006 /**< An I2C clock outside 500 Hz..1 MHz (high + low outside 60..120000); nothing was sent. */
#define ERR_CHK_SLAVE_ADDR                 0x70007 /**< The board's reply to chkslvaddr() did not answer it. */
#define ERR_UNABLE_TO_WRITE_TO_EEPROM      0x70008 /**< The board reported that it could not write its EEPROM. */
#define ERR_UNABLE_TO_READ_FROM_EEPROM     0x70009 /**< The board reported that it could not read its EEPROM. */
#define ERR_UNKNOWN_RESULT                 0xF0001 /**< The reply did not answer the command (nothing accepted, an empty reply or another echo). */
#define ERR_I2C_INIT_FAILED                0xF0002 /**< The board refused: its I2C master is not ready (error reply 0xFF 0xFE). */
#define ERR_SPI_INIT_FAILED                0xF0003 /**< The board refused: its motion controller is not ready (error reply 0xFF 0xFD). */
#define ERR_HOMING_IN_PROCESS              0xF0004 /**< The board refused: a homing run is going on (error reply 0xFF 0xFC). */
#define ERR_JOYSTICK_MODE                  0xF0005 /**< The board refused: joystick mode is on (error reply 0xFF 0xFB). */
#define ERR_UNKNOWN_CMD                    0xF0006 /**< The board does not know the command (error reply 0xFF 0xFA). */
#define ERR_UNKNOWN_ERROR                  0xF0007 /**< The board refused with an error number the library does not know. */
/** @} */

KAVRILO_BEGIN_DECLS

/**
 * @brief The name of a result code.
 * @ingroup result_codes
 *
 * @param code Any 32-bit value.
 * @returns The code's name as written above ("SUCCESS", "ERR_LOCK_MMF"), or
 *     "UNKNOWN ERROR CODE" for a value that is not a code of the board commands (the helper
 *     codes KAVRILO_ERR_... included). Constant text of the library: valid while it is loaded,
 *     never NULL; do not modify or free it.
 */
KAVRILO_API const char* KAVRILO_CALL geterrorstring(int32_t code) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

/* The families of exports, each in its own header. */
#include "kavrilo/devices.h"
#include "kavrilo/notify.h"
#include "kavrilo/conversions.h"
#include "kavrilo/motion.h"
#include "kavrilo/i2c.h"
#include "kavrilo/boards.h"

#endif /* KAVRILO_H */
