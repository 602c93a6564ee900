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

/* The TMC428 status byte that the register commands hand back in `status`. */
#define KAVRILO_STATUS_INT  0x80u /* the chip's interrupt output is active */
#define KAVRILO_STATUS_CDGW 0x40u /* a cover datagram waits to be sent to the driver chain */
/* Motor `m` (0..2) is at its target position: x_actual equals x_target. */
#define KAVRILO_STATUS_AT_TARGET(m) (0x01u << (2u * (unsigned)(m)))
/* Motor `m`'s left reference switch is active. */
#define KAVRILO_STATUS_LEFT_SWITCH(m) (0x02u << (2u * (unsigned)(m)))

/* Ramp modes (setmode, setconfrm, getmode, getconfrm). */
#define KAVRILO_RAMP_MODE_RAMP     0u /* moves to x_target under v_max and a_max, braking in time */
#define KAVRILO_RAMP_MODE_SOFT     1u /* as RAMP, with a soft approach to the target */
#define KAVRILO_RAMP_MODE_VELOCITY 2u /* runs at v_target, accelerating at a_max */
#define KAVRILO_RAMP_MODE_HOLD     3u /* runs at v_actual as written; no ramp */

/* Reference switch configuration bits, ref_conf (setswitchsettings, setconfrm). */
#define KAVRILO_REF_DISABLE_STOP_LEFT  0x1u /* the left switch does not stop the motor */
#define KAVRILO_REF_DISABLE_STOP_RIGHT 0x2u /* the right switch does not stop the motor */
#define KAVRILO_REF_SOFT_STOP          0x4u /* a switch brakes the motor at a_max instead of at once */
#define KAVRILO_REF_LATCH_RIGHT        0x8u /* x_latched follows the right switch, not the left */

/* The reference switch bits that getswitch returns: two per motor, motor 0 lowest.
 * KAVRILO_SWITCHES_OF(switches, m) gives motor m's pair as KAVRILO_SWITCH_LEFT | _RIGHT. */
#define KAVRILO_SWITCH_RIGHT 0x1u
#define KAVRILO_SWITCH_LEFT  0x2u
#define KAVRILO_SWITCHES_OF(switches, m) (((unsigned)(switches) >> (2u * (unsigned)(m))) & 0x3u)

/* gohome's `mode` bits. */
#define KAVRILO_HOMING_MODE_LEFT     0x0u /* search toward the left reference switch */
#define KAVRILO_HOMING_MODE_RIGHT    0x1u /* search toward the right reference switch */
#define KAVRILO_HOMING_MODE_BACK_OFF 0x2u /* then move `value16` microsteps off the switch */

/* A motor's homing state byte, as gethomingstate reports it. */
#define KAVRILO_HOMING_IDLE        0u /* no homing run since the board started */
#define KAVRILO_HOMING_SEARCHING   1u /* moving toward the switch */
#define KAVRILO_HOMING_STOPPING    2u /* switch found, braking */
#define KAVRILO_HOMING_BACKING_OFF 3u /* moving off the switch */
#define KAVRILO_HOMING_HOMED       4u /* done: the switch point has the home position */
#define KAVRILO_HOMING_ABORTED     5u /* stopped by aborthoming */
#define KAVRILO_HOMING_FAILED      6u /* no velocity, or no switch found within the position range */
/* Whether state byte `s` is a run still going on. */
#define KAVRILO_HOMING_RUNNING(s) ((s) >= KAVRILO_HOMING_SEARCHING && (s) <= KAVRILO_HOMING_BACKING_OFF)

/* Joystick modes (enablejoystick). */
#define KAVRILO_JOYSTICK_OFF        0u /* the motors follow the board commands */
#define KAVRILO_JOYSTICK_TWO_AXES   1u /* stick axes 0 and 1 drive motors 0 and 1 */
#define KAVRILO_JOYSTICK_THREE_AXES 2u /* stick axes 0, 1 and 2 drive all three motors */

/* Register ranges. */
#define KAVRILO_POSITION_MIN (-8388608) /* positions are 24-bit two's complement microsteps */
#define KAVRILO_POSITION_MAX 8388607
#define KAVRILO_MOTOR_COUNT 3

KAVRILO_BEGIN_DECLS

/* TMC428 register access. */
KAVRILO_API int32_t KAVRILO_CALL sendtmc428(uint8_t motor, uint8_t addr, uint8_t data_hi, uint8_t data_mid,
                                            uint8_t data_lo, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL readtmc428(uint8_t motor, uint8_t addr, uint8_t* status, uint8_t* data_hi,
                                            uint8_t* data_mid, uint8_t* data_lo, uint32_t timeout) KAVRILO_NOEXCEPT;

/* Motion parameters. */
KAVRILO_API int32_t KAVRILO_CALL setxyztarget(uint8_t motors, int32_t target0, int32_t target1, int32_t target2,
                                              uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setxtarget(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setxactual(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setvmin(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setvmax(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setvtarget(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setvactual(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setpmulpdiv(uint8_t motor, uint8_t pmul, uint8_t pdiv, uint8_t* status,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setamax(uint8_t motor, uint16_t accel, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setcoilcurrent(uint8_t motor, uint8_t is_agtat, uint8_t is_aleat, uint8_t is_v0,
                                                uint16_t a_threshold, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setconfrm(uint8_t motor, uint8_t ref_conf, uint8_t ramp_mode, uint8_t* status,
                                           uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setmaskflag(uint8_t motor, uint8_t mask, uint8_t flags, uint8_t* status,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setprdivusrs(uint8_t motor, uint8_t pulse_div, uint8_t ramp_div, uint8_t usrs,
                                              uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setreftolerance(uint8_t motor, uint16_t tolerance, uint8_t* status,
                                                 uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setxlatched(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/* Global registers. */
KAVRILO_API int32_t KAVRILO_CALL setsmgp(uint8_t mot1r, uint8_t ref_mux, uint8_t cont_update, uint8_t clk2_div,
                                         uint8_t cs_comind, uint8_t dac_ab, uint8_t fd_ab, uint8_t ph_ab,
                                         uint8_t sck_s, uint8_t nscs_s, uint8_t lsmd, uint8_t* status,
                                         uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setdglowword(uint32_t value, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setdghighword(uint32_t value, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setcoverposlen(uint8_t position, uint8_t length, uint8_t* status,
                                                uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setcoverdatagramm(uint32_t value, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/* Motion parameter readback. */
KAVRILO_API int32_t KAVRILO_CALL getxvactual(int32_t* x0, int32_t* x1, int32_t* x2, int16_t* hz0, int16_t* hz1,
                                             int16_t* hz2, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getxtarget(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getxactual(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getvmin(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getvmax(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getvtarget(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getvactual(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getamax(uint8_t motor, uint8_t* status, uint16_t* accel, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getaactual(uint8_t motor, uint8_t* status, int16_t* accel, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getcoilcurrent(uint8_t motor, uint8_t* status, uint8_t* is_agtat, uint8_t* is_aleat,
                                                uint8_t* is_v0, uint16_t* a_threshold, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getpmulpdiv(uint8_t motor, uint8_t* status, uint8_t* pmul, uint8_t* pdiv,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getconfrm(uint8_t motor, uint8_t* status, uint8_t* lp, uint8_t* ref_conf,
                                           uint8_t* ramp_mode, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getmaskflag(uint8_t motor, uint8_t* status, uint8_t* mask, uint8_t* flags,
                                             uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getprdivusrs(uint8_t motor, uint8_t* status, uint8_t* pulse_div, uint8_t* ramp_div,
                                              uint8_t* usrs, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getreftolerance(uint8_t motor, uint8_t* status, uint16_t* tolerance,
                                                 uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getxlatched(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getsmgp(uint8_t* status, uint8_t* mot1r, uint8_t* ref_mux, uint8_t* cont_update,
                                         uint8_t* clk2_div, uint8_t* cs_comind, uint8_t* dac_ab, uint8_t* fd_ab,
                                         uint8_t* ph_ab, uint8_t* sck_s, uint8_t* nscs_s, uint8_t* lsmd,
                                         uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getdglowword(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getdghighword(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getcoverposlen(uint8_t* status, uint8_t* cover_flag, uint8_t* position,
                                                uint8_t* length, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getcoverdatagramm(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getpowerdown(uint8_t* status, uint32_t* value, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getswitch(uint8_t* status, uint8_t* switches, uint32_t timeout) KAVRILO_NOEXCEPT;

/* Positions and homing. */
KAVRILO_API int32_t KAVRILO_CALL initposition(uint8_t motor, int32_t position, uint8_t* status,
                                              uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL saveposition(uint8_t motor, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL restoreposition(uint8_t motor, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL gohome(uint8_t motor, uint8_t mode, int16_t hz, uint16_t value16, int32_t value24,
                                        uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL aborthoming(uint8_t motor, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL gethomingstate(uint8_t* state1, uint8_t* state2, uint8_t* state3,
                                                uint32_t timeout) KAVRILO_NOEXCEPT;

/* Board configuration. On Windows, `setmode` shares its name with the C runtime's old name for
 * _setmode in <io.h>: a client that includes both defines NO_OLDNAMES (or includes only one of
 * them in a file). */
KAVRILO_API int32_t KAVRILO_CALL setmode(uint8_t motor, uint8_t ramp_mode, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setmicrosteps(uint8_t motor, uint8_t usrs, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setswitchsettings(uint8_t motor, uint8_t ref_conf, uint8_t* status,
                                                   uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setlastmotor(uint8_t lsmd, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getmode(uint8_t motor, uint8_t* ramp_mode, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getswitchsettings(uint8_t motor, uint8_t* ref_conf, uint8_t* status,
                                                   uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getlpbit(uint8_t motor, uint8_t* lp, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getmicrosteps(uint8_t motor, uint8_t* usrs, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getlastmotor(uint8_t* lsmd, uint8_t* status, uint32_t timeout) KAVRILO_NOEXCEPT;

/* EEPROM persistence and defaults. */
KAVRILO_API int32_t KAVRILO_CALL savedrivertabletoeep(uint8_t value, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL saveparamtoeep(uint8_t value, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL initparamfromeep(uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL initparamtodefault(uint32_t timeout) KAVRILO_NOEXCEPT;

/* Driver chain, joystick and ADC. */
KAVRILO_API int32_t KAVRILO_CALL enabledriverchain(uint8_t enable, uint8_t flag, uint8_t field, uint8_t* answer,
                                                   uint32_t timeout) KAVRILO_NOEXCEPT;
/* `mode` in: the requested mode 0..2 (above 2 becomes 0, in the caller's variable too); out: the board's. */
KAVRILO_API int32_t KAVRILO_CALL enablejoystick(uint8_t* mode, uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getadcvalues(uint16_t* adc0, uint16_t* adc1, uint16_t* adc2,
                                              uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL setjoysticktolerance(uint16_t tolerance0, uint16_t tolerance1, uint16_t tolerance2,
                                                      uint32_t timeout) KAVRILO_NOEXCEPT;
KAVRILO_API int32_t KAVRILO_CALL getjoysticktolerance(uint16_t* tolerance0, uint16_t* tolerance1,
                                                      uint16_t* tolerance2, uint32_t timeout) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

#endif
