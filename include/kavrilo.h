/*
 * kavrilo.h - the public C interface of the Kavrilo stepper-motor controller library.
 *
 * Every function returns a signed 32-bit result code (0 on success) unless its comment says
 * otherwise, and hands values back through pointer parameters. Text returned by the library is
 * owned by it: never modify or free it. On 32-bit Windows every function uses __stdcall.
 */

/*
 * Threads. Every function may be called from any thread. Calls that use the library's shared
 * state (the board list, the open board, the settings of setglobalparam, initusbmc's message)
 * run one at a time, each as a whole: a call waits until the calls before it have ended, in the
 * order the calls came, so every board command gets its own reply. A board command waits for
 * that at most its own timeout; after it, it returns ERR_USB_WRITE_TIMEOUT with nothing sent and
 * no out value written (so a command may take up to its timeout longer than alone). The other
 * functions wait as long as it takes. The unit conversions (vmax_calc to drhz_fullstep,
 * calcpmulpdiv, makes24bit, makes12bit), geterrorstring and geti2cstatusstring never wait.
 *
 * What is not safe, or not what a caller might expect:
 * - All threads share the one open board: an open or close on one thread changes the board the
 *   next command of every other thread talks to.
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

/* The controller's USB identifiers: the open-hardware vendor identifier 0x1209 with its
 * product identifier reserved for testing, until a product identifier of our own is assigned. */
#define KAVRILO_USB_VENDOR_ID  0x1209
#define KAVRILO_USB_PRODUCT_ID 0x0001

/* Result codes: class * 0x10000 + case. */
#define SUCCESS                            0x00000
#define ERR_NO_DEVICES_ATTACHED            0x10001
#define ERR_DEVICE_CLOSED                  0x10002
#define ERR_INVALID_DEVICE_INDEX           0x10003
#define ERR_DEVICE_INDEX_OUT_OF_RANGE      0x10004
#define ERR_SERIAL_NUM_NOT_FOUND           0x10005
#define ERR_DEVICE_NOT_CONNECTED           0x10006
#define ERR_CREATE_WR_EVENT                0x10007
#define ERR_CREATE_WR_HANDLE               0x10008
#define ERR_CREATE_SYNC_EVENT              0x10009
#define ERR_CREATE_RD_HANDLE               0x1000A
#define ERR_ALLOCATE_THREADPARAM_MEM       0x1000B
#define ERR_CREATE_RDTHREAD_HANDLE         0x1000C
#define ERR_CREATE_RDTHREAD_REX_EVENT      0x1000D
#define ERR_INVALID_WR_HANDLE              0x20001
#define ERR_INVALID_RD_HANDLE              0x20002
#define ERR_INVALID_RD_THREAD_HANDLE       0x20003
#define ERR_INVALID_TH_TO_IO_EVENT_HANDLE  0x20004
#define ERR_INVALID_IO_TO_TH_EVENT_HANDLE  0x20005
#define ERR_INVALID_RD_TH_PARAM_MEM        0x20006
#define ERR_USB_WRITE                      0x30001
#define ERR_USB_WRITE_TIMEOUT              0x30002
#define ERR_USB_WRITE_RESULT               0x30003
#define ERR_USB_READ_TIMEOUT               0x30004
#define ERR_USB_READ_WAIT_FAILED           0x30005
#define ERR_USB_READ_WAIT_ABANDONED        0x30006
#define ERR_USB_IO_CALLBACK                0x30007
#define ERR_IO_TO_TH_SETEVENT              0x40001
#define ERR_TH_TO_IO_SETEVENT              0x40002
#define ERR_RD_TH_NOT_ACTIVE               0x50001
#define ERR_RD_TH_GET_EXIT_CODE            0x50002
#define ERR_RD_TH_READ_RESULT              0x50003
#define ERR_RD_TH_READFILE                 0x50004
#define ERR_RD_TH_TIMEOUT                  0x50005
#define ERR_RD_TH_WAIT_FAILED              0x50006
#define ERR_RD_TH_WAIT_ABANDONED           0x50007
#define ERR_CREATE_MMF_HANDLE              0x60001
#define ERR_CREATE_MMF                     0x60002
#define ERR_CREATE_MMF_LOCK_HANDLE         0x60003
#define ERR_LOCK_MMF                       0x60004
#define ERR_MMF_MAX_APP_NUM_REACHED        0x60005
#define ERR_WRI2C_INVALID_SIZE             0x70001
#define ERR_RDI2C_INVALID_SIZE             0x70002
#define ERR_WRI2C_FAILED                   0x70003
#define ERR_RDI2C_FAILED                   0x70004
#define ERR_WRDI2C_FAILED                  0x70005
#define ERR_INVALID_SCL_FREQUENCY          0x70006
#define ERR_CHK_SLAVE_ADDR                 0x70007
#define ERR_UNABLE_TO_WRITE_TO_EEPROM      0x70008
#define ERR_UNABLE_TO_READ_FROM_EEPROM     0x70009
#define ERR_UNKNOWN_RESULT                 0xF0001
#define ERR_I2C_INIT_FAILED                0xF0002
#define ERR_SPI_INIT_FAILED                0xF0003
#define ERR_HOMING_IN_PROCESS              0xF0004
#define ERR_JOYSTICK_MODE                  0xF0005
#define ERR_UNKNOWN_CMD                    0xF0006
#define ERR_UNKNOWN_ERROR                  0xF0007

KAVRILO_BEGIN_DECLS

/* The name of a result code ("ERR_LOCK_MMF"), or "UNKNOWN ERROR CODE". Constant text. */
KAVRILO_API const char* KAVRILO_CALL geterrorstring(int32_t code) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

/* The families of exports, each in its own header. */
#include "kavrilo/devices.h"
#include "kavrilo/notify.h"
#include "kavrilo/conversions.h"
#include "kavrilo/motion.h"
#include "kavrilo/i2c.h"

#endif /* KAVRILO_H */
