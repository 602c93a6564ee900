/* kavrilo/helpers.h - the helper interface; include it beside (or instead of) kavrilo.h.
 *
 * The helper interface: a few functions built only on the board commands above, for new clients.
 * libkavrilo.so exports them beside the board commands. On Windows they live in the companion
 * library KavriloHelpers.dll, which loads Kavrilo.dll through its import library; Kavrilo.dll
 * itself exports only the board commands. Every helper uses the calling convention of the board
 * commands (KAVRILO_CALL).
 *
 * Helpers check their arguments before they send anything: a motor above 2, a null out pointer
 * or a value out of range give KAVRILO_ERR_INVALID_ARGUMENT or KAVRILO_ERR_OUT_OF_RANGE and send
 * nothing. Otherwise they return what the board commands they call return.
 */
#ifndef KAVRILO_HELPERS_H
#define KAVRILO_HELPERS_H

#include "../kavrilo.h"

#if defined(_WIN32) && !defined(KAVRILO_HELPERS_BUILD)
#  define KAVRILO_HELPER_API __declspec(dllimport)
#elif defined(_WIN32)
#  define KAVRILO_HELPER_API __declspec(dllexport)
#else
#  define KAVRILO_HELPER_API KAVRILO_API
#endif

/* The version of this library: the package's version. */
#define KAVRILO_VERSION_MAJOR 1
#define KAVRILO_VERSION_MINOR 1
#define KAVRILO_VERSION_PATCH 0
#define KAVRILO_VERSION_STRING "1.1.0"
#define KAVRILO_VERSION_NUMBER \
  (KAVRILO_VERSION_MAJOR * 10000 + KAVRILO_VERSION_MINOR * 100 + KAVRILO_VERSION_PATCH)

/* Result codes of the helpers only; no board command returns them. geterrorstring() does not know
 * them (it gives "UNKNOWN ERROR CODE"); kavrilo_strerror() does. */
#define KAVRILO_ERR_INVALID_ARGUMENT 0x80001 /* a motor above 2, a null pointer, a zero period */
#define KAVRILO_ERR_OUT_OF_RANGE     0x80002 /* a value the motor's register cannot hold */
#define KAVRILO_ERR_WAIT_TIMEOUT     0x80003 /* the motor did not arrive within the wait */
#define KAVRILO_ERR_WAIT_CANCELLED   0x80004 /* the progress callback asked to stop waiting */

KAVRILO_BEGIN_DECLS

/* "1.1.0": the version of the library that is loaded, which may be newer than the header. */
KAVRILO_HELPER_API const char* KAVRILO_CALL kavrilo_version(void) KAVRILO_NOEXCEPT;

/* A sentence for any result code that says what went wrong and what to do. Constant text. */
KAVRILO_HELPER_API const char* KAVRILO_CALL kavrilo_strerror(int32_t code) KAVRILO_NOEXCEPT;

/* The largest velocity (Hz) and acceleration (Hz/s) the motor's registers hold at the divisors
 * the board has now; reads them with getprdivusrs, so later conversions use them too. */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_motor_limits(uint8_t motor, int32_t* max_velocity_hz,
                                                             int32_t* max_acceleration_hz_per_s,
                                                             uint32_t timeout) KAVRILO_NOEXCEPT;

/* setvmax and setamax that refuse, with KAVRILO_ERR_OUT_OF_RANGE and nothing sent, a negative
 * value or one above kavrilo_motor_limits(), instead of masking it to the register. */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_setvmax_checked(uint8_t motor, int32_t hz, uint8_t* status,
                                                                uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_setamax_checked(uint8_t motor, int32_t hz_per_s, uint8_t* status,
                                                                uint32_t timeout) KAVRILO_NOEXCEPT;

/* Brakes the motor at its acceleration (a_max): its target becomes the position where it comes to
 * rest. *stop_position (may be NULL) receives that position. */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_stop(uint8_t motor, int32_t* stop_position,
                                                     uint32_t timeout) KAVRILO_NOEXCEPT;

/* A motor's whole state, read in one call. */
typedef struct KavriloMotorState {
  int32_t position;       /* x_actual, microsteps */
  int32_t target;         /* x_target, microsteps */
  int32_t velocity_hz;    /* v_actual, Hz */
  int32_t v_max_hz;       /* v_max, Hz */
  int32_t a_max_hz_per_s; /* a_max, Hz/s */
  uint8_t ramp_mode;      /* KAVRILO_RAMP_MODE_... */
  uint8_t switches;       /* KAVRILO_SWITCH_LEFT | KAVRILO_SWITCH_RIGHT of this motor */
  uint8_t homing_state;   /* KAVRILO_HOMING_... of this motor */
  uint8_t status;         /* the TMC428 status byte of the last read */
} KavriloMotorState;

KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_motor_state(uint8_t motor, KavriloMotorState* state,
                                                            uint32_t timeout) KAVRILO_NOEXCEPT;

/* Called by kavrilo_wait after every poll with the motor's state; return 0 to go on waiting,
 * anything else to stop (kavrilo_wait then returns KAVRILO_ERR_WAIT_CANCELLED). */
typedef int32_t(KAVRILO_CALL* kavrilo_progress_fn)(uint8_t motor, const KavriloMotorState* state,
                                                   void* user);

/* Waits until the motor is at its target and stands still, or its homing run has ended, polling
 * every poll_ms (> 0) for at most wait_ms; each poll's commands use `timeout`. Returns SUCCESS,
 * KAVRILO_ERR_WAIT_TIMEOUT, KAVRILO_ERR_WAIT_CANCELLED or a board command's code. wait_ms 0 polls
 * once. progress may be NULL. */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_wait(uint8_t motor, uint32_t wait_ms, uint32_t poll_ms,
                                                     kavrilo_progress_fn progress, void* user,
                                                     uint32_t timeout) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

#endif
