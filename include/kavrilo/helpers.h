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
/**
 * @file kavrilo/helpers.h
 * @brief The helper interface: version, error texts, limits, checked setters, stop, wait and a
 * motor's whole state.
 */
#ifndef KAVRILO_HELPERS_H
#define KAVRILO_HELPERS_H

#include "../kavrilo.h"

/** @cond KAVRILO_PORTABILITY */
#if defined(_WIN32) && !defined(KAVRILO_HELPERS_BUILD)
#  define KAVRILO_HELPER_API __declspec(dllimport)
#elif defined(_WIN32)
#  define KAVRILO_HELPER_API __declspec(dllexport)
#else
#  define KAVRILO_HELPER_API KAVRILO_API
#endif
/** @endcond */

/**
 * @defgroup helpers Helpers
 * @brief A few functions built only on the board commands, for new clients.
 *
 * libkavrilo.so exports them beside the board commands. On Windows they live in the companion
 * library KavriloHelpers.dll (import library KavriloHelpers.lib), which reaches the board
 * through Kavrilo.dll; Kavrilo.dll itself exports only the board commands. Every helper uses the
 * calling convention of the board commands (KAVRILO_CALL, __stdcall on 32-bit Windows).
 *
 * Helpers check their arguments before they send anything: a motor above 2 or a null pointer
 * where a value must go gives KAVRILO_ERR_INVALID_ARGUMENT and sends nothing, and a value the
 * motor's register cannot hold gives KAVRILO_ERR_OUT_OF_RANGE and writes nothing to the board.
 * Otherwise they return what the board commands they call return: with no board open,
 * ERR_INVALID_WR_HANDLE. A helper writes its out values only on success.
 *
 * The limits are computed at the TMC428 clock of KAVRILO_DEFAULT_CLOCK_HZ; a client that gives
 * setglobalparam() another clock does not get its limits from these helpers.
 * @{
 */

/** @name Version of this library (the package's version)
 * @{ */
#define KAVRILO_VERSION_MAJOR 1        /**< incremented for a change that breaks clients */
#define KAVRILO_VERSION_MINOR 1        /**< incremented for additions */
#define KAVRILO_VERSION_PATCH 0        /**< incremented for mends */
#define KAVRILO_VERSION_STRING "1.1.0" /**< the version as text, as kavrilo_version() gives it */
/** The version as one number, major * 10000 + minor * 100 + patch, for `#if`. */
#define KAVRILO_VERSION_NUMBER \
  (KAVRILO_VERSION_MAJOR * 10000 + KAVRILO_VERSION_MINOR * 100 + KAVRILO_VERSION_PATCH)
/** @} */

/** @name Result codes of the helpers only
 * No board command returns them. geterrorstring() does not know them (it gives
 * "UNKNOWN ERROR CODE"); kavrilo_strerror() does.
 * @{ */
#define KAVRILO_ERR_INVALID_ARGUMENT 0x80001 /**< a motor above 2, a null pointer, a poll period of 0 */
#define KAVRILO_ERR_OUT_OF_RANGE     0x80002 /**< a value the motor's register cannot hold */
#define KAVRILO_ERR_WAIT_TIMEOUT     0x80003 /**< the motor did not arrive within the wait */
#define KAVRILO_ERR_WAIT_CANCELLED   0x80004 /**< the progress callback asked to stop waiting */
/** @} */

KAVRILO_BEGIN_DECLS

/**
 * @brief The version of the library that is loaded.
 *
 * @returns "1.1.0": the version of the library file, which may be newer than the header the
 *     client was compiled with (compare with KAVRILO_VERSION_STRING). Constant text.
 */
KAVRILO_HELPER_API const char* KAVRILO_CALL kavrilo_version(void) KAVRILO_NOEXCEPT;

/**
 * @brief What a result code means and what to do about it.
 *
 * A short clause in lower case without a final full stop, so that it can follow the code's
 * name: "ERR_NO_DEVICES_ATTACHED: no board found: connect a board, or start kavrilo-sim".
 *
 * @param code Any value: a board command's code, a helper's, or none.
 * @returns Constant text, never NULL; for a value that is no result code of this library,
 *     "not a result code of this library"; for SUCCESS, "done".
 */
KAVRILO_HELPER_API const char* KAVRILO_CALL kavrilo_strerror(int32_t code) KAVRILO_NOEXCEPT;

/**
 * @brief The largest velocity and acceleration the motor's registers hold at its divisors.
 *
 * Reads the motor's divisors with getprdivusrs(), so that later conversions use them too. Each
 * limit is the value of the largest register value whose value setvmax()/getvmax() and
 * setamax()/getamax() can carry: the board runs at the limit when it is set, and the getter
 * reads it back unchanged. At the default divisors (5 and 5) they are 11713 Hz and 65484 Hz/s.
 *
 * @param motor 0, 1 or 2.
 * @param[out] max_velocity_hz Receives the largest v_max in Hz, 0..32767.
 * @param[out] max_acceleration_hz_per_s Receives the largest a_max in Hz per second, 0..65535.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; KAVRILO_ERR_INVALID_ARGUMENT for a motor above 2 or a NULL pointer; or a code
 *     of getprdivusrs(). The out values are written only on success.
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_motor_limits(uint8_t motor, int32_t* max_velocity_hz,
                                                             int32_t* max_acceleration_hz_per_s,
                                                             uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief The largest velocity and acceleration the registers hold at the given divisors.
 *
 * The limits of kavrilo_motor_limits() without a board: for a program that checks values before
 * it opens one (a stage profile, say). Talks to no board.
 *
 * @param pulse_div The pulse divisor, 0..15.
 * @param ramp_div The ramp divisor, 0..15.
 * @param[out] max_velocity_hz Receives the largest v_max in Hz, 0..32767.
 * @param[out] max_acceleration_hz_per_s Receives the largest a_max in Hz per second, 0..65535.
 * @returns SUCCESS; or KAVRILO_ERR_INVALID_ARGUMENT for a divisor above 15 or a NULL pointer, the
 *     out values not written.
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_limits_at(uint8_t pulse_div, uint8_t ramp_div,
                                                          int32_t* max_velocity_hz,
                                                          int32_t* max_acceleration_hz_per_s) KAVRILO_NOEXCEPT;

/**
 * @brief The v_max and a_max of each motor for a straight-line move of several motors.
 *
 * Each motor's rates are its share of the longest travel's, so that the motors started together
 * (setxyztarget()) keep to the straight line and arrive together; no motor runs above its own
 * v_max or a_max. The registers' steps are coarse for a slow motor, so the longest travel's
 * speed is chosen (down to three quarters of the fastest the motors allow) and each other
 * motor's v_max set within a register step or two of its share so that the moves take as long
 * as each other. A motor that does not travel keeps its own rates. Talks to no board: set the
 * rates with setvmax() and setamax() before the move, and the motors' own back after it.
 *
 * @param count The number of motors, 1..3.
 * @param travel Each motor's travel in microsteps, either way.
 * @param own_vmax_hz Each motor's own v_max in Hz, 0..32767.
 * @param own_amax_hz_per_s Each motor's own a_max in Hz per second, 0..65535.
 * @param pulse_div The motors' pulse divisor, 0..15.
 * @param ramp_div The motors' ramp divisor, 0..15.
 * @param[out] vmax_hz Receives each motor's v_max for the line.
 * @param[out] amax_hz_per_s Receives each motor's a_max for the line.
 * @returns SUCCESS; KAVRILO_ERR_INVALID_ARGUMENT for a count of 0 or above 3, a NULL pointer or
 *     a divisor above 15; KAVRILO_ERR_OUT_OF_RANGE for an own rate beyond its range, or a
 *     travelling motor whose own v_max or a_max is 0. The out values are written only on success.
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_line_rates(uint8_t count, const int32_t* travel,
                                                           const int32_t* own_vmax_hz,
                                                           const int32_t* own_amax_hz_per_s,
                                                           uint8_t pulse_div, uint8_t ramp_div,
                                                           int32_t* vmax_hz,
                                                           int32_t* amax_hz_per_s) KAVRILO_NOEXCEPT;

/**
 * @brief setvmax() that refuses a value it would mask.
 *
 * Reads the motor's limits as kavrilo_motor_limits() does, then sends the value with setvmax().
 *
 * @param motor 0, 1 or 2.
 * @param hz v_max in Hz, 0 up to kavrilo_motor_limits()'s velocity.
 * @param[out] status Receives the TMC428 status byte of the write.
 * @param timeout Milliseconds to wait for each of the board's replies.
 * @returns SUCCESS; KAVRILO_ERR_INVALID_ARGUMENT for a motor above 2 or a NULL `status`;
 *     KAVRILO_ERR_OUT_OF_RANGE for a negative value or one above the limit, nothing written to
 *     the board; or a code of getprdivusrs() or setvmax().
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_setvmax_checked(uint8_t motor, int32_t hz, uint8_t* status,
                                                                uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief setamax() that refuses a value it would mask.
 *
 * Reads the motor's limits as kavrilo_motor_limits() does, then sends the value with setamax().
 *
 * @param motor 0, 1 or 2.
 * @param hz_per_s a_max in Hz per second, 0 up to kavrilo_motor_limits()'s acceleration.
 * @param[out] status Receives the TMC428 status byte of the write.
 * @param timeout Milliseconds to wait for each of the board's replies.
 * @returns SUCCESS; KAVRILO_ERR_INVALID_ARGUMENT for a motor above 2 or a NULL `status`;
 *     KAVRILO_ERR_OUT_OF_RANGE for a negative value or one above the limit, nothing written to
 *     the board; or a code of getprdivusrs() or setamax().
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_setamax_checked(uint8_t motor, int32_t hz_per_s, uint8_t* status,
                                                                uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Stops the motor, braking at its acceleration.
 *
 * In KAVRILO_RAMP_MODE_RAMP or _SOFT the target becomes the position where the motor comes to
 * rest braking at a_max from where it is when the command arrives (v^2 / 2a on, rounded up),
 * unless the motor is already bound for a target no further on (the end of its move, or an
 * earlier stop): then it keeps that target, so calling this again while it brakes changes
 * nothing; in KAVRILO_RAMP_MODE_VELOCITY v_target becomes 0. In KAVRILO_RAMP_MODE_HOLD, or with an a_max of
 * 0, the motor cannot brake and v_actual becomes 0 at once. A homing run is ended with
 * aborthoming(), and the board brakes the motor. kavrilo_wait() then tells when it stands.
 *
 * @param motor 0, 1 or 2.
 * @param[out] stop_position Receives where the motor comes to rest (for a homing run or
 *     velocity mode, the estimate); may be NULL.
 * @param timeout Milliseconds to wait for each of the board's replies.
 * @returns SUCCESS; KAVRILO_ERR_INVALID_ARGUMENT for a motor above 2; or the code of the board
 *     command that failed (ERR_JOYSTICK_MODE in joystick mode).
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_stop(uint8_t motor, int32_t* stop_position,
                                                     uint32_t timeout) KAVRILO_NOEXCEPT;

/** @brief A motor's whole state, as kavrilo_motor_state() reads it. */
typedef struct KavriloMotorState {
  int32_t position;       /**< x_actual, microsteps */
  int32_t target;         /**< x_target, microsteps */
  int32_t velocity_hz;    /**< v_actual, Hz */
  int32_t v_max_hz;       /**< v_max, Hz */
  int32_t a_max_hz_per_s; /**< a_max, Hz/s */
  uint8_t ramp_mode;      /**< KAVRILO_RAMP_MODE_... */
  uint8_t switches;       /**< KAVRILO_SWITCH_LEFT | KAVRILO_SWITCH_RIGHT of this motor */
  uint8_t homing_state;   /**< KAVRILO_HOMING_... of this motor */
  uint8_t status;         /**< the TMC428 status byte of the last read */
} KavriloMotorState;

/**
 * @brief Reads a motor's whole state in one call.
 *
 * Seven board commands in a row (position and velocity together, then target, v_max, a_max,
 * ramp mode, homing state and switches); each value is as the board had it at its command.
 *
 * @param motor 0, 1 or 2.
 * @param[out] state Receives the state; written only on success.
 * @param timeout Milliseconds to wait for each of the board's replies.
 * @returns SUCCESS; KAVRILO_ERR_INVALID_ARGUMENT for a motor above 2 or a NULL `state`; or the
 *     code of the first board command that failed.
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_motor_state(uint8_t motor, KavriloMotorState* state,
                                                            uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief A progress callback of kavrilo_wait().
 *
 * Called on the thread that called kavrilo_wait(), after every poll, the last one too. It may
 * call the library (a board command, kavrilo_stop()).
 *
 * @param motor The motor waited for.
 * @param state Its state at this poll; valid during the call only.
 * @param user The `user` pointer given to kavrilo_wait().
 * @returns 0 to go on waiting, anything else to stop (kavrilo_wait() then returns
 *     KAVRILO_ERR_WAIT_CANCELLED, unless the motor had settled at this poll).
 */
typedef int32_t(KAVRILO_CALL* kavrilo_progress_fn)(uint8_t motor, const KavriloMotorState* state,
                                                   void* user);

/**
 * @brief Waits until the motor has settled: at its target and standing still, or its homing run
 * ended.
 *
 * Polls the motor's state (kavrilo_motor_state()) every `poll_ms`. It has settled when no homing
 * run goes on, its velocity is 0 and, in KAVRILO_RAMP_MODE_RAMP or _SOFT, its position is its
 * target. A motor with a v_max or a_max of 0 never gets there: the wait times out.
 *
 * @param motor 0, 1 or 2.
 * @param wait_ms How long to wait in milliseconds; 0 polls once (has it settled?).
 * @param poll_ms Milliseconds between polls, 1 or more (10 to 50 suit most uses).
 * @param progress Called after every poll; may be NULL.
 * @param user Handed to `progress`.
 * @param timeout Milliseconds to wait for each of the board's replies.
 * @returns SUCCESS once the motor has settled; KAVRILO_ERR_WAIT_TIMEOUT when `wait_ms` ran out
 *     first; KAVRILO_ERR_WAIT_CANCELLED when `progress` asked to stop;
 *     KAVRILO_ERR_INVALID_ARGUMENT for a motor above 2 or a `poll_ms` of 0 (nothing sent); or the
 *     code of a failed poll (ERR_INVALID_WR_HANDLE when no board is open).
 */
KAVRILO_HELPER_API int32_t KAVRILO_CALL kavrilo_wait(uint8_t motor, uint32_t wait_ms, uint32_t poll_ms,
                                                     kavrilo_progress_fn progress, void* user,
                                                     uint32_t timeout) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

/** @} */

#endif
