/* kavrilo/motion.h - part of kavrilo.h; include that instead.
 *
 * The motion controller commands. Every function returns a result code. `motor` is 0, 1 or 2
 * (other numbers address motor 0); `status` receives the TMC428 status byte; `timeout` is in
 * milliseconds (on Linux it bounds the wait for the reply and, on a simulated board, each report's
 * write; a write to a hidraw node is bounded by the kernel instead, which fails it after 5 s with
 * ERR_USB_WRITE_TIMEOUT when the board takes no report). Values are masked to their register fields, not rejected. Velocities are in Hz,
 * accelerations in Hz per second, converted with the settings of setglobalparam and the divisors
 * last written or read with setprdivusrs, getprdivusrs or getmicrosteps.
 * On a transport failure (a board refusal included) no out value is written, except that the
 * register getters (those that take `status` with their values, getxvactual aside) set their
 * values to 0 and leave `status` alone. On ERR_UNKNOWN_RESULT (a reply that does not answer the
 * command) every out value becomes 0, except gethomingstate's, which become 0xFF.
 */
#ifndef KAVRILO_MOTION_H
#define KAVRILO_MOTION_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

/**
 * @defgroup motion Motion
 * @brief The TMC428 registers of the three motors, moves, homing, configuration, the board's
 * EEPROM, the joystick and the analogue inputs.
 *
 * Every function returns a @ref result_codes "result code". `motor` is 0, 1 or 2 (another number
 * addresses motor 0); `status` receives the TMC428 status byte (KAVRILO_STATUS_...); `timeout`
 * is how long in milliseconds to wait for the board's reply. Values are masked to their
 * register fields, not refused. Positions are microsteps (24 bits, two's complement),
 * velocities Hz, accelerations Hz per second, converted with the @ref conversions "divisor cache".
 *
 * On a @ref transfer_codes "transfer code" (a board refusal included) no out value is written,
 * except that the register getters (those that take `status` first) set their values to 0 and
 * leave `status` alone. On ERR_UNKNOWN_RESULT (a reply that does not answer the command) every
 * out value becomes 0, except gethomingstate()'s, which become 0xFF.
 * @{
 */

/** @name The TMC428 status byte (`status`)
 * @{ */
#define KAVRILO_STATUS_INT  0x80u /**< the chip's interrupt output is active */
#define KAVRILO_STATUS_CDGW 0x40u /**< a cover datagram waits to be sent to the driver chain */
/** Motor `m` (0..2) is at its target position: x_actual equals x_target. */
#define KAVRILO_STATUS_AT_TARGET(m) (0x01u << (2u * (unsigned)(m)))
/** Motor `m`'s left reference switch is active. */
#define KAVRILO_STATUS_LEFT_SWITCH(m) (0x02u << (2u * (unsigned)(m)))
/** @} */

/** @name Ramp modes (setmode(), setconfrm(), getmode(), getconfrm())
 * @{ */
#define KAVRILO_RAMP_MODE_RAMP     0u /**< moves to x_target under v_max and a_max, braking in time */
#define KAVRILO_RAMP_MODE_SOFT     1u /**< as RAMP, with a soft approach to the target */
#define KAVRILO_RAMP_MODE_VELOCITY 2u /**< runs at v_target, accelerating at a_max */
#define KAVRILO_RAMP_MODE_HOLD     3u /**< runs at v_actual as written; no ramp */
/** @} */

/** @name Reference switch configuration bits, ref_conf (setswitchsettings(), setconfrm())
 * @{ */
#define KAVRILO_REF_DISABLE_STOP_LEFT  0x1u /**< the left switch does not stop the motor */
#define KAVRILO_REF_DISABLE_STOP_RIGHT 0x2u /**< the right switch does not stop the motor */
#define KAVRILO_REF_SOFT_STOP          0x4u /**< a switch brakes the motor at a_max instead of at once */
#define KAVRILO_REF_LATCH_RIGHT        0x8u /**< x_latched follows the right switch, not the left */
/** @} */

/** @name Reference switches (getswitch(), KavriloMotorState::switches)
 * @{ */
#define KAVRILO_SWITCH_RIGHT 0x1u /**< the motor's right reference switch is active */
#define KAVRILO_SWITCH_LEFT  0x2u /**< the motor's left reference switch is active */
/** Motor `m`'s two switch bits out of getswitch()'s `switches`, as KAVRILO_SWITCH_LEFT | _RIGHT. */
#define KAVRILO_SWITCHES_OF(switches, m) (((unsigned)(switches) >> (2u * (unsigned)(m))) & 0x3u)
/** @} */

/** @name Homing: gohome()'s `mode` bits
 * @{ */
#define KAVRILO_HOMING_MODE_LEFT     0x0u /**< search toward the left reference switch */
#define KAVRILO_HOMING_MODE_RIGHT    0x1u /**< search toward the right reference switch */
#define KAVRILO_HOMING_MODE_BACK_OFF 0x2u /**< then move `value16` microsteps off the switch */
/** @} */

/** @name Homing states (gethomingstate(), KavriloMotorState::homing_state)
 * @{ */
#define KAVRILO_HOMING_IDLE        0u /**< no homing run since the board started */
#define KAVRILO_HOMING_SEARCHING   1u /**< moving toward the switch */
#define KAVRILO_HOMING_STOPPING    2u /**< switch found, braking */
#define KAVRILO_HOMING_BACKING_OFF 3u /**< moving off the switch */
#define KAVRILO_HOMING_HOMED       4u /**< done: the switch point has the home position */
#define KAVRILO_HOMING_ABORTED     5u /**< ended by aborthoming() */
#define KAVRILO_HOMING_FAILED      6u /**< no velocity, or no switch found within the position range */
/** Whether homing state `s` is a run still going on. */
#define KAVRILO_HOMING_RUNNING(s) ((s) >= KAVRILO_HOMING_SEARCHING && (s) <= KAVRILO_HOMING_BACKING_OFF)
/** @} */

/** @name Joystick modes (enablejoystick())
 * @{ */
#define KAVRILO_JOYSTICK_OFF        0u /**< the motors follow the board commands */
#define KAVRILO_JOYSTICK_TWO_AXES   1u /**< stick axes 0 and 1 drive motors 0 and 1 */
#define KAVRILO_JOYSTICK_THREE_AXES 2u /**< stick axes 0, 1 and 2 drive all three motors */
/** @} */

/** @name Ranges
 * @{ */
#define KAVRILO_POSITION_MIN (-8388608) /**< the lowest position: positions are 24-bit two's complement microsteps */
#define KAVRILO_POSITION_MAX 8388607    /**< the highest position */
#define KAVRILO_MOTOR_COUNT 3           /**< motors 0, 1 and 2 */
/** @} */

/** @} */

KAVRILO_BEGIN_DECLS

/**
 * @defgroup motion_registers TMC428 register access
 * @ingroup motion
 * @brief Any register of any motor, raw.
 * @{
 */
/**
 * @brief Writes one TMC428 register.
 *
 * Sends the datagram address `addr` OR the motor's selector (0x00, 0x20, 0x40) with the 24-bit
 * datum. Nothing is masked: bits the caller sets in `addr` go out as they are.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param addr Register address: bit 7 register/RAM select, bits 4..1 the register, motor bits
 *     and bit 0 zero (per-motor 0x00..0x1E, global 0x60..0x7E).
 * @param data_hi Datum bits 23..16.
 * @param data_mid Datum bits 15..8.
 * @param data_lo Datum bits 7..0.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL sendtmc428(uint8_t motor, uint8_t addr, uint8_t data_hi, uint8_t data_mid,
                                            uint8_t data_lo, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads one TMC428 register.
 *
 * Sends `addr` OR the motor's selector OR 0x01. makes24bit() and makes12bit() assemble the
 * datum.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param addr Register address, as sendtmc428() takes it; the library adds the read bit.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] data_hi Receives datum bits 23..16.
 * @param[out] data_mid Receives datum bits 15..8.
 * @param[out] data_lo Receives datum bits 7..0.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status and the three datum bytes 0; or a
 *     @ref transfer_codes "transfer code", nothing written.
 */
KAVRILO_API int32_t KAVRILO_CALL readtmc428(uint8_t motor, uint8_t addr, uint8_t* status, uint8_t* data_hi,
                                            uint8_t* data_mid, uint8_t* data_lo, uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

/**
 * @defgroup motion_parameters Motion parameters
 * @ingroup motion
 * @brief Each motor's registers, set in physical units.
 * @{
 */
/**
 * @brief Sets the target positions of the selected motors in one command.
 *
 * The board starts the selected motors toward their targets together (in the positioning ramp
 * modes).
 *
 * @param motors Selection bits: bit m selects motor m; bits above 2 are dropped.
 * @param target0 Target of motor 0 in microsteps; its low 24 bits are sent.
 * @param target1 Target of motor 1 in microsteps.
 * @param target2 Target of motor 2 in microsteps.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setxyztarget(uint8_t motors, int32_t target0, int32_t target1, int32_t target2,
                                              uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's target position (x_target).
 *
 * In ramp mode KAVRILO_RAMP_MODE_RAMP or _SOFT the motor moves there under v_max and a_max.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param x Target in microsteps, -8388608..8388607; the low 24 bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setxtarget(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's actual position (x_actual) without moving it.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param x Position in microsteps; the low 24 bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setxactual(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's minimum velocity (v_min), at which a move starts and ends.
 *
 * The register holds 11 bits: a register value of 0 is sent as 1.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param hz Velocity in Hz, -32768..32767, converted with the motor's pulse divisor; only the
 *     register's bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setvmin(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's maximum velocity (v_max).
 *
 * The register holds 11 bits and the value is masked, not refused: at the default divisors 12000
 * Hz is sent as 49 and the motor runs at 280 Hz. kavrilo_setvmax_checked() refuses such a value;
 * kavrilo_motor_limits() gives the limit.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param hz Velocity in Hz, -32768..32767, converted with the motor's pulse divisor; only the
 *     register's bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setvmax(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's target velocity (v_target), the velocity of KAVRILO_RAMP_MODE_VELOCITY.
 *
 * The register holds 12 bits, signed.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param hz Velocity in Hz, -32768..32767, converted with the motor's pulse divisor; only the
 *     register's bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setvtarget(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's actual velocity (v_actual), the velocity of KAVRILO_RAMP_MODE_HOLD.
 *
 * The register holds 12 bits, signed.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param hz Velocity in Hz, -32768..32767, converted with the motor's pulse divisor; only the
 *     register's bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setvactual(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the motor's pmul/pdiv pair alone.
 *
 * setamax() sends a matching pair with a_max; this writes one of your own.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param pmul pmul in the library's form, 0..127 (bit 7 is set on the wire).
 * @param pdiv pdiv, 0..13; the low 4 bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setpmulpdiv(uint8_t motor, uint8_t pmul, uint8_t pdiv, uint8_t* status,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's maximum acceleration (a_max) with its pmul/pdiv pair.
 *
 * Converts with the motor's divisors, raises 0 to 1, keeps 11 bits, and sends the pair
 * calcpmulpdiv() finds. A value beyond the register is masked: kavrilo_setamax_checked() refuses
 * it.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param accel Acceleration in Hz per second, 0..65535.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setamax(uint8_t motor, uint16_t accel, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's coil current scaling and its acceleration threshold.
 *
 * For a motor number above 2 the threshold is converted with divisors 5 and 5.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param is_agtat Current scale while accelerating above the threshold, 0..7.
 * @param is_aleat Current scale while accelerating at or below the threshold, 0..7.
 * @param is_v0 Current scale at rest, 0..7.
 * @param a_threshold Acceleration threshold in Hz per second; 12 bits of its register value are
 *     sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setcoilcurrent(uint8_t motor, uint8_t is_agtat, uint8_t is_aleat, uint8_t is_v0,
                                                uint16_t a_threshold, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the motor's reference switch configuration and ramp mode register.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param ref_conf KAVRILO_REF_... bits, 0..15.
 * @param ramp_mode KAVRILO_RAMP_MODE_..., 0..3.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setconfrm(uint8_t motor, uint8_t ref_conf, uint8_t ramp_mode, uint8_t* status,
                                           uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the motor's interrupt mask and flags.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param mask Interrupt mask, 8 bits.
 * @param flags Interrupt flags, 8 bits.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setmaskflag(uint8_t motor, uint8_t mask, uint8_t flags, uint8_t* status,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the motor's pulse divisor, ramp divisor and microstep resolution.
 *
 * On success the library converts this motor's values with the new divisors (the divisor cache
 * takes the bytes as given; the register their low 4 bits). A motor number above 2 writes motor
 * 0's register and leaves the cache alone.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param pulse_div Pulse divisor exponent, 0..15.
 * @param ramp_div Ramp divisor exponent, 0..15.
 * @param usrs Microstep resolution exponent, 0..7 (2^usrs microsteps a full step).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setprdivusrs(uint8_t motor, uint8_t pulse_div, uint8_t ramp_div, uint8_t usrs,
                                              uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the motor's reference switch tolerance.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param tolerance Tolerance in microsteps, 0..4095.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setreftolerance(uint8_t motor, uint16_t tolerance, uint8_t* status,
                                                 uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the motor's latched position (x_latched).
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param x Position in microsteps; the low 24 bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setxlatched(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

/**
 * @defgroup motion_global Global registers
 * @ingroup motion
 * @brief The registers the three motors share.
 * @{
 */
/**
 * @brief Writes the stepper motor global parameter register (0x7E).
 *
 * Each one-bit field uses bit 0 of its argument.
 *
 * @param mot1r MOT1R: motor 1 takes the right switch of motor 0 (1 bit).
 * @param ref_mux REF_MUX: switch multiplexing (1 bit).
 * @param cont_update CONT_UPDATE: datagrams sent continuously (1 bit).
 * @param clk2_div CLK2_DIV: SPI clock divisor (8 bits).
 * @param cs_comind CS_COMIND: current scaling by the drivers (1 bit).
 * @param dac_ab DAC_AB (1 bit).
 * @param fd_ab FD_AB (1 bit).
 * @param ph_ab PH_AB (1 bit).
 * @param sck_s SCK_S: SPI clock polarity (1 bit).
 * @param nscs_s NSCS_S: chip select polarity (1 bit).
 * @param lsmd LSMD: the last motor of the driver chain, 0..2 (2 bits).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setsmgp(uint8_t mot1r, uint8_t ref_mux, uint8_t cont_update, uint8_t clk2_div,
                                         uint8_t cs_comind, uint8_t dac_ab, uint8_t fd_ab, uint8_t ph_ab,
                                         uint8_t sck_s, uint8_t nscs_s, uint8_t lsmd, uint8_t* status,
                                         uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the datagram low word (0x60) register.
 *
 * @param value The datum; its low 24 bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setdglowword(uint32_t value, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the datagram high word (0x62) register.
 *
 * @param value The datum; its low 24 bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setdghighword(uint32_t value, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the cover position and length register (0x64).
 *
 * @param position Cover position, 0..63.
 * @param length Cover length, 0..31.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setcoverposlen(uint8_t position, uint8_t length, uint8_t* status,
                                                uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Writes the cover datagram (0x66) register.
 *
 * @param value The datum; its low 24 bits are sent.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setcoverdatagramm(uint32_t value, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

/**
 * @defgroup motion_readback Motion readback
 * @ingroup motion
 * @brief Each motor's registers, read back in physical units.
 * @{
 */
/**
 * @brief Reads the actual positions and velocities of all three motors in one command.
 *
 * Each velocity is converted with its own motor's pulse divisor.
 *
 * @param[out] x0 Receives motor 0's position in microsteps.
 * @param[out] x1 Receives motor 1's position.
 * @param[out] x2 Receives motor 2's position.
 * @param[out] hz0 Receives motor 0's velocity in Hz.
 * @param[out] hz1 Receives motor 1's velocity in Hz.
 * @param[out] hz2 Receives motor 2's velocity in Hz.
 * @param[out] status Receives the board's status byte of the command.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with all seven outputs 0; or a
 *     @ref transfer_codes "transfer code", nothing written.
 */
KAVRILO_API int32_t KAVRILO_CALL getxvactual(int32_t* x0, int32_t* x1, int32_t* x2, int16_t* hz0, int16_t* hz1,
                                             int16_t* hz2, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's target position.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] x Receives x_target in microsteps, sign-extended from 24 bits.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getxtarget(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's actual position.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] x Receives x_actual in microsteps, sign-extended from 24 bits.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getxactual(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's minimum velocity.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] hz Receives v_min in Hz.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getvmin(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's maximum velocity.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] hz Receives v_max in Hz.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getvmax(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's target velocity.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] hz Receives v_target in Hz.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getvtarget(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's actual velocity.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] hz Receives v_actual in Hz.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getvactual(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's maximum acceleration.
 *
 * A converted value above 65535 keeps its low 16 bits (kavrilo_motor_limits() stays below that).
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] accel Receives a_max in Hz per second.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getamax(uint8_t motor, uint8_t* status, uint16_t* accel, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's actual acceleration.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] accel Receives a_actual in Hz per second, signed.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getaactual(uint8_t motor, uint8_t* status, int16_t* accel, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's coil current scaling and acceleration threshold.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] is_agtat Receives the scale above the threshold, 0..7.
 * @param[out] is_aleat Receives the scale at or below it, 0..7.
 * @param[out] is_v0 Receives the scale at rest, 0..7.
 * @param[out] a_threshold Receives the threshold in Hz per second.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getcoilcurrent(uint8_t motor, uint8_t* status, uint8_t* is_agtat, uint8_t* is_aleat,
                                                uint8_t* is_v0, uint16_t* a_threshold, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's pmul/pdiv pair.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] pmul Receives pmul in the library's form, 0..127.
 * @param[out] pdiv Receives pdiv, 0..15.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getpmulpdiv(uint8_t motor, uint8_t* status, uint8_t* pmul, uint8_t* pdiv,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's reference switch configuration and ramp mode register.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] lp Receives the latched-position bit, 0 or 1.
 * @param[out] ref_conf Receives the KAVRILO_REF_... bits, 0..15.
 * @param[out] ramp_mode Receives the KAVRILO_RAMP_MODE_..., 0..3.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getconfrm(uint8_t motor, uint8_t* status, uint8_t* lp, uint8_t* ref_conf,
                                           uint8_t* ramp_mode, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's interrupt mask and flags.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] mask Receives the interrupt mask.
 * @param[out] flags Receives the interrupt flags.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getmaskflag(uint8_t motor, uint8_t* status, uint8_t* mask, uint8_t* flags,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's divisors and microstep resolution.
 *
 * On success the library converts this motor's values with the divisors read from now on.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] pulse_div Receives the pulse divisor, 0..15.
 * @param[out] ramp_div Receives the ramp divisor, 0..15.
 * @param[out] usrs Receives the microstep resolution exponent, 0..7.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getprdivusrs(uint8_t motor, uint8_t* status, uint8_t* pulse_div, uint8_t* ramp_div,
                                              uint8_t* usrs, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's reference switch tolerance.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] tolerance Receives the tolerance, 0..4095.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getreftolerance(uint8_t motor, uint8_t* status, uint16_t* tolerance,
                                                 uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's latched position.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] x Receives x_latched in microsteps, sign-extended from 24 bits.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getxlatched(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the stepper motor global parameter register (0x7E).
 *
 * One-bit fields come back as 0 or 1.
 *
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] mot1r Receives MOT1R.
 * @param[out] ref_mux Receives REF_MUX.
 * @param[out] cont_update Receives CONT_UPDATE.
 * @param[out] clk2_div Receives CLK2_DIV.
 * @param[out] cs_comind Receives CS_COMIND.
 * @param[out] dac_ab Receives DAC_AB.
 * @param[out] fd_ab Receives FD_AB.
 * @param[out] ph_ab Receives PH_AB.
 * @param[out] sck_s Receives SCK_S.
 * @param[out] nscs_s Receives NSCS_S.
 * @param[out] lsmd Receives LSMD, 0..3.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getsmgp(uint8_t* status, uint8_t* mot1r, uint8_t* ref_mux, uint8_t* cont_update,
                                         uint8_t* clk2_div, uint8_t* cs_comind, uint8_t* dac_ab, uint8_t* fd_ab,
                                         uint8_t* ph_ab, uint8_t* sck_s, uint8_t* nscs_s, uint8_t* lsmd,
                                         uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the datagram low word (0x60) register.
 *
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] value Receives the 24-bit datum, 0..16777215 (not sign-extended).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getdglowword(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the datagram high word (0x62) register.
 *
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] value Receives the 24-bit datum, 0..16777215 (not sign-extended).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getdghighword(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the cover position and length register (0x64).
 *
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] cover_flag Receives the cover-waiting bit (datum bit 23), 0 or 1.
 * @param[out] position Receives the cover position, 0..63.
 * @param[out] length Receives the cover length, 0..31.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getcoverposlen(uint8_t* status, uint8_t* cover_flag, uint8_t* position,
                                                uint8_t* length, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the cover datagram (0x66) register.
 *
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] value Receives the 24-bit datum, 0..16777215 (not sign-extended).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getcoverdatagramm(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the power-down (0x70) register.
 *
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] value Receives the 24-bit datum, 0..16777215 (not sign-extended).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getpowerdown(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the reference switch inputs of all three motors.
 *
 * KAVRILO_SWITCHES_OF(switches, m) gives motor m's KAVRILO_SWITCH_LEFT and _RIGHT.
 *
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param[out] switches Receives six bits, two per motor, motor 0 lowest: bit 2m its right
 *     switch, bit 2m+1 its left.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with every out value 0; or a
 *     @ref transfer_codes "transfer code", with the value outputs 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getswitch(uint8_t* status, uint8_t* switches, uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

/**
 * @defgroup motion_homing Positions and homing
 * @ingroup motion
 * @brief Positions kept by the board, and the reference search.
 * @{
 */
/**
 * @brief Sets the motor's position on the board.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param position The position in microsteps; its low 24 bits are sent.
 * @param[out] status Receives the board's status byte.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL initposition(uint8_t motor, int32_t position, uint8_t* status,
                                              uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board store the motor's position in its EEPROM.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNABLE_TO_WRITE_TO_EEPROM; ERR_UNKNOWN_RESULT; or a
 *     @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL saveposition(uint8_t motor, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board bring back the motor's position stored by saveposition().
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNABLE_TO_READ_FROM_EEPROM; ERR_UNKNOWN_RESULT; or a
 *     @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL restoreposition(uint8_t motor, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Starts a homing run of the motor: a search for its reference switch.
 *
 * The board drives the motor toward the switch at `hz`, stops on it, optionally backs off
 * `value16` microsteps, and gives the switch point the position `value24`. The call returns once
 * the board has taken the request; follow the run with gethomingstate() or kavrilo_wait().
 * During the run the board refuses motion commands with ERR_HOMING_IN_PROCESS; aborthoming() or
 * kavrilo_stop() end it.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param mode KAVRILO_HOMING_MODE_LEFT or _RIGHT, OR KAVRILO_HOMING_MODE_BACK_OFF; bits above 1
 *     are dropped.
 * @param hz Search velocity in Hz, converted as setvmax() converts (11 bits are sent; 0 makes
 *     the run fail at once).
 * @param value16 Microsteps to back off the switch, with KAVRILO_HOMING_MODE_BACK_OFF.
 * @param value24 The position the switch point gets; its low 24 bits are sent.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode).
 */
KAVRILO_API int32_t KAVRILO_CALL gohome(uint8_t motor, uint8_t mode, int16_t hz, uint16_t value16, int32_t value24,
                                        uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Ends the motor's homing run.
 *
 * The board brakes the motor; its homing state becomes KAVRILO_HOMING_ABORTED.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL aborthoming(uint8_t motor, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the homing state of all three motors.
 *
 * KAVRILO_HOMING_RUNNING() tells whether a state is a run still going on.
 *
 * @param[out] state1 Receives motor 0's KAVRILO_HOMING_... state.
 * @param[out] state2 Receives motor 1's.
 * @param[out] state3 Receives motor 2's.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with the three states 0xFF; or a
 *     @ref transfer_codes "transfer code", nothing written.
 */
KAVRILO_API int32_t KAVRILO_CALL gethomingstate(uint8_t* state1, uint8_t* state2, uint8_t* state3,
                                                uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

/**
 * @defgroup motion_configuration Board configuration
 * @ingroup motion
 * @brief Ramp mode, microsteps, switches and the driver chain, set by the board.
 *
 * On Windows, `setmode` shares its name with the C runtime's old name for _setmode in
 * <io.h>: a client that includes both defines NO_OLDNAMES (or includes only one of them in a
 * file).
 * @{
 */
/**
 * @brief Has the board set the motor's ramp mode.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param ramp_mode KAVRILO_RAMP_MODE_..., 0..3.
 * @param[out] status Receives the board's status byte.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setmode(uint8_t motor, uint8_t ramp_mode, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board set the motor's microstep resolution.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param usrs Microstep resolution exponent, 0..7.
 * @param[out] status Receives the board's status byte.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setmicrosteps(uint8_t motor, uint8_t usrs, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board set the motor's reference switch configuration.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param ref_conf KAVRILO_REF_... bits, 0..15.
 * @param[out] status Receives the board's status byte.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setswitchsettings(uint8_t motor, uint8_t ref_conf, uint8_t* status,
                                                   uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board set the last motor of the driver chain.
 *
 * @param lsmd The last motor, 0..2 (2 bits are sent).
 * @param[out] status Receives the board's status byte.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *status 0; or a @ref transfer_codes "transfer code"
 *     (ERR_HOMING_IN_PROCESS during a homing run, ERR_JOYSTICK_MODE in joystick mode), *status
 *     not written.
 */
KAVRILO_API int32_t KAVRILO_CALL setlastmotor(uint8_t lsmd, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's ramp mode.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] ramp_mode Receives the KAVRILO_RAMP_MODE_..., 0..3.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with the value and *status 0; or a
 *     @ref transfer_codes "transfer code", with the value 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getmode(uint8_t motor, uint8_t* ramp_mode, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's reference switch configuration.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] ref_conf Receives the KAVRILO_REF_... bits, 0..15.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with the value and *status 0; or a
 *     @ref transfer_codes "transfer code", with the value 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getswitchsettings(uint8_t motor, uint8_t* ref_conf, uint8_t* status,
                                                   uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's latched-position bit.
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] lp Receives 1 when x_latched holds a switch event not yet acknowledged, else 0.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with the value and *status 0; or a
 *     @ref transfer_codes "transfer code", with the value 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getlpbit(uint8_t motor, uint8_t* lp, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the motor's microstep resolution.
 *
 * Reads the divisor register, so the library converts with its divisors from now on, as after
 * getprdivusrs().
 *
 * @param motor Motor 0, 1 or 2 (another number addresses motor 0).
 * @param[out] usrs Receives the microstep resolution exponent, 0..7.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with the value and *status 0; or a
 *     @ref transfer_codes "transfer code", with the value 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getmicrosteps(uint8_t motor, uint8_t* usrs, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the last motor of the driver chain.
 *
 * @param[out] lsmd Receives the last motor, 0..3.
 * @param[out] status Receives the TMC428 status byte (KAVRILO_STATUS_...).
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with the value and *status 0; or a
 *     @ref transfer_codes "transfer code", with the value 0 and *status not written.
 */
KAVRILO_API int32_t KAVRILO_CALL getlastmotor(uint8_t* lsmd, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

/**
 * @defgroup motion_eeprom EEPROM
 * @ingroup motion
 * @brief The board's stored parameters and defaults.
 * @{
 */
/**
 * @brief Has the board store its driver table in its EEPROM.
 *
 * @param value Sent to the board unchanged.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNABLE_TO_WRITE_TO_EEPROM; ERR_UNKNOWN_RESULT; or a
 *     @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL savedrivertabletoeep(uint8_t value, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board store its parameters in its EEPROM.
 *
 * @param value Sent to the board unchanged.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNABLE_TO_WRITE_TO_EEPROM; ERR_UNKNOWN_RESULT; or a
 *     @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL saveparamtoeep(uint8_t value, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board load its parameters from its EEPROM.
 *
 * The library's divisor cache is not changed: call getprdivusrs() for each motor after.
 *
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNABLE_TO_READ_FROM_EEPROM; ERR_UNKNOWN_RESULT; or a
 *     @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL initparamfromeep(uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Has the board set its parameters to its firmware's defaults.
 *
 * The library's divisor cache is not changed: call getprdivusrs() for each motor after.
 *
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL initparamtodefault(uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

/**
 * @defgroup motion_io Driver chain, joystick and ADC
 * @ingroup motion
 * @brief What lies beside the TMC428 registers.
 * @{
 */
/**
 * @brief Sends the driver chain control byte.
 *
 * @param enable Bit 0 becomes bit 7 of the control byte.
 * @param flag Bit 0 becomes bit 3.
 * @param field Bits 2..0 become bits 2..0.
 * @param[out] answer Receives the board's answer byte.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *answer 0; or a
 *     @ref transfer_codes "transfer code", nothing written.
 */
KAVRILO_API int32_t KAVRILO_CALL enabledriverchain(uint8_t enable, uint8_t flag, uint8_t field, uint8_t* answer,
                                                   uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Switches the joystick mode.
 *
 * In KAVRILO_JOYSTICK_TWO_AXES or _THREE_AXES the stick drives the motors and the board refuses
 * motion commands with ERR_JOYSTICK_MODE.
 *
 * @param[in,out] mode In: the requested KAVRILO_JOYSTICK_..., 0..2 (a value above 2 becomes 0,
 *     in the caller's variable too, even if the call then fails). Out: the mode the board
 *     reports.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with *mode 0; or a @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL enablejoystick(uint8_t* mode, uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the board's three analogue inputs.
 *
 * @param[out] adc0 Receives the first value.
 * @param[out] adc1 Receives the second value.
 * @param[out] adc2 Receives the third value.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNKNOWN_RESULT, with the three values 0; or a
 *     @ref transfer_codes "transfer code", nothing written.
 */
KAVRILO_API int32_t KAVRILO_CALL getadcvalues(uint16_t* adc0, uint16_t* adc1, uint16_t* adc2,
                                              uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the dead bands of the three joystick axes, kept in the board's EEPROM.
 *
 * @param tolerance0 Dead band of axis 0.
 * @param tolerance1 Dead band of axis 1.
 * @param tolerance2 Dead band of axis 2.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNABLE_TO_WRITE_TO_EEPROM; ERR_UNKNOWN_RESULT; or a
 *     @ref transfer_codes "transfer code".
 */
KAVRILO_API int32_t KAVRILO_CALL setjoysticktolerance(uint16_t tolerance0, uint16_t tolerance1, uint16_t tolerance2,
                                                      uint32_t timeout) KAVRILO_NOEXCEPT;

/**
 * @brief Reads the dead bands of the three joystick axes.
 *
 * @param[out] tolerance0 Receives axis 0's.
 * @param[out] tolerance1 Receives axis 1's.
 * @param[out] tolerance2 Receives axis 2's.
 * @param timeout Milliseconds to wait for the board's reply.
 * @returns SUCCESS; ERR_UNABLE_TO_WRITE_TO_EEPROM (the board's EEPROM failure, as the setter
 *     reports it), with the three values 0; ERR_UNKNOWN_RESULT, with the three values 0; or a
 *     @ref transfer_codes "transfer code", nothing written.
 */
KAVRILO_API int32_t KAVRILO_CALL getjoysticktolerance(uint16_t* tolerance0, uint16_t* tolerance1,
                                                      uint16_t* tolerance2, uint32_t timeout) KAVRILO_NOEXCEPT;

/** @} */

KAVRILO_END_DECLS

#endif
