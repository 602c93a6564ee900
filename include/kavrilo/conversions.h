/* kavrilo/conversions.h - part of kavrilo.h; include that instead.
 *
 * Conversions between physical units and TMC428 register values, the pmul/pdiv search, the
 * divisor settings they use, and the sign extension of register fields. None of these talks to
 * the board. Velocities are step-pulse frequencies in Hz, accelerations in Hz per second; a
 * conversion result is the low 32 bits of the rounded value (ties to even), 0 when the value is
 * not finite (a clock of 0). Narrow parameters use only their low 8 or 16 bits.
 */
#ifndef KAVRILO_CONVERSIONS_H
#define KAVRILO_CONVERSIONS_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

/* The settings the conversions use until setglobalparam changes them. */
#define KAVRILO_DEFAULT_CLOCK_HZ 12000000u /* the TMC428 clock of the board */
#define KAVRILO_DEFAULT_PULSE_DIV 5u
#define KAVRILO_DEFAULT_RAMP_DIV 5u
#define KAVRILO_DEFAULT_P_REDUCTION 0.05f

/* The largest values of the 11-bit v_max and a_max registers. */
#define KAVRILO_VMAX_REGISTER_MAX 2047
#define KAVRILO_AMAX_REGISTER_MAX 2047

KAVRILO_BEGIN_DECLS

/* Velocity register value of `hz`: 2^pulse_div * hz * 65536 / clk. */
KAVRILO_API int32_t KAVRILO_CALL vmax_calc(int16_t hz, uint32_t clk, uint8_t pulse_div) KAVRILO_NOEXCEPT;
/* Velocity in Hz of the register value `v`. */
KAVRILO_API int32_t KAVRILO_CALL rhz_calc(int16_t v, uint32_t clk, uint8_t pulse_div) KAVRILO_NOEXCEPT;
/* Acceleration register value of `accel` Hz/s: accel * 2^(pulse_div + ramp_div + 29) / clk^2. */
KAVRILO_API int32_t KAVRILO_CALL amax_calc(uint16_t accel, uint32_t clk, uint8_t pulse_div,
                                           uint8_t ramp_div) KAVRILO_NOEXCEPT;
/* Acceleration in Hz/s of the register value `a`. */
KAVRILO_API int32_t KAVRILO_CALL drhz_calc(int16_t a, uint32_t clk, uint8_t pulse_div,
                                           uint8_t ramp_div) KAVRILO_NOEXCEPT;
/* Full-step frequency of the microstep frequency `rhz` at 2^(usrs AND 7) microsteps. */
KAVRILO_API int32_t KAVRILO_CALL rhz_fullstep(int16_t rhz, uint8_t usrs) KAVRILO_NOEXCEPT;
/* Full-step acceleration of the microstep acceleration `drhz` (read as unsigned). */
KAVRILO_API int32_t KAVRILO_CALL drhz_fullstep(uint16_t drhz, uint8_t usrs) KAVRILO_NOEXCEPT;
/* The pmul (0..127, the register value minus 128) and pdiv (0..13) that match the a_max register
 * value `amax`; both -1 when none fits. */
KAVRILO_API void KAVRILO_CALL calcpmulpdiv(uint16_t amax, uint16_t pulse_div, uint16_t ramp_div,
                                           float p_reduction, int16_t* pmul,
                                           int16_t* pdiv) KAVRILO_NOEXCEPT;
/* Sets the clock, every motor's pulse and ramp divisors and the pmul reduction factor that the
 * motion commands convert with (defaults 12000000 Hz, 5, 5, 0.05). Sends nothing to the board. */
KAVRILO_API void KAVRILO_CALL setglobalparam(uint32_t clk, uint8_t pulse_div, uint8_t ramp_div,
                                             float p_reduction) KAVRILO_NOEXCEPT;
/* The 24-bit value hi:mid:lo sign-extended from bit 23. */
KAVRILO_API int32_t KAVRILO_CALL makes24bit(uint8_t hi, uint8_t mid, uint8_t lo) KAVRILO_NOEXCEPT;
/* The 12-bit value (hi AND 0x0F):lo sign-extended from bit 11. */
KAVRILO_API int16_t KAVRILO_CALL makes12bit(uint8_t hi, uint8_t lo) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

#endif
