/* kavrilo/conversions.h - part of kavrilo.h; include that instead.
 *
 * Conversions between physical units and TMC428 register values, the pmul/pdiv search, the
 * divisor settings they use, and the sign extension of register fields. None of these talks to
 * the board. Velocities are step-pulse frequencies in Hz, accelerations in Hz per second; a
 * conversion result is the low 32 bits of the rounded value (ties to even), 0 when the value is
 * not finite (a clock of 0). Narrow parameters use only their low 8 or 16 bits.
 */
/**
 * @file kavrilo/conversions.h
 * @brief Physical units to TMC428 register values and back, and the divisor cache.
 */
#ifndef KAVRILO_CONVERSIONS_H
#define KAVRILO_CONVERSIONS_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

/**
 * @defgroup conversions Conversions
 * @brief Between physical units and TMC428 register values; none of these talks to the board.
 *
 * A velocity in physical units is a step-pulse (microstep) frequency in Hz, an acceleration is
 * in Hz per second. The chip counts in register units that depend on its clock `clk` (Hz) and on
 * two exponents per motor, the pulse divisor `pulse_div` and the ramp divisor `ramp_div`
 * (0..15 on the chip). Each conversion rounds to the nearest integer, a tie to the even one, and
 * returns the low 32 bits of that; a value that is not finite (a clock of 0) gives 0. Narrow
 * parameters use only their low 8 or 16 bits.
 *
 * **The divisor cache.** The motion commands convert with one clock and, per motor, one pair of
 * divisors that the library keeps: the defaults below at load, then what setglobalparam() sets
 * for all motors, or what setprdivusrs() writes to or getprdivusrs() and getmicrosteps() read
 * from one motor's chip register. Nothing else changes it: not opening a board, not the EEPROM
 * commands. After the chip's divisors changed another way, call getprdivusrs() for each motor.
 * @{
 */

#define KAVRILO_DEFAULT_CLOCK_HZ 12000000u /**< TMC428 clock in Hz the library converts with until setglobalparam() */
#define KAVRILO_DEFAULT_PULSE_DIV 5u       /**< every motor's pulse divisor until told otherwise */
#define KAVRILO_DEFAULT_RAMP_DIV 5u        /**< every motor's ramp divisor until told otherwise */
#define KAVRILO_DEFAULT_P_REDUCTION 0.05f  /**< the pmul reduction factor until setglobalparam() */

#define KAVRILO_VMAX_REGISTER_MAX 2047 /**< the largest value of the 11-bit v_max (and v_min) register */
#define KAVRILO_AMAX_REGISTER_MAX 2047 /**< the largest value of the 11-bit a_max register */

KAVRILO_BEGIN_DECLS

/**
 * @brief The velocity register value of a frequency: 2^pulse_div * hz * 65536 / clk.
 *
 * With the defaults 1000 Hz gives 175. The result is not cut to the register's width.
 *
 * @param hz Velocity in Hz, -32768..32767.
 * @param clk TMC428 clock in Hz.
 * @param pulse_div Pulse divisor exponent.
 * @returns The register value, rounded (ties to even).
 */
KAVRILO_API int32_t KAVRILO_CALL vmax_calc(int16_t hz, uint32_t clk, uint8_t pulse_div) KAVRILO_NOEXCEPT;

/**
 * @brief The frequency of a velocity register value: clk / (2^pulse_div * 65536) * v.
 *
 * With the defaults 175 gives 1001 Hz; one register step is 5.72 Hz.
 *
 * @param v Velocity register value.
 * @param clk TMC428 clock in Hz.
 * @param pulse_div Pulse divisor exponent.
 * @returns The velocity in Hz, rounded (ties to even).
 */
KAVRILO_API int32_t KAVRILO_CALL rhz_calc(int16_t v, uint32_t clk, uint8_t pulse_div) KAVRILO_NOEXCEPT;

/**
 * @brief The acceleration register value of an acceleration: accel * 2^(pulse_div + ramp_div + 29) / clk^2.
 *
 * With the defaults 1000 Hz/s gives 4. Only the sum of the divisors counts.
 *
 * @param accel Acceleration in Hz per second, 0..65535.
 * @param clk TMC428 clock in Hz.
 * @param pulse_div Pulse divisor exponent.
 * @param ramp_div Ramp divisor exponent.
 * @returns The register value, rounded (ties to even).
 */
KAVRILO_API int32_t KAVRILO_CALL amax_calc(uint16_t accel, uint32_t clk, uint8_t pulse_div,
                                           uint8_t ramp_div) KAVRILO_NOEXCEPT;

/**
 * @brief The acceleration of an acceleration register value.
 *
 * With the defaults 4 gives 1048 Hz/s; one register step is 261.9 Hz/s.
 *
 * @param a Acceleration register value.
 * @param clk TMC428 clock in Hz.
 * @param pulse_div Pulse divisor exponent.
 * @param ramp_div Ramp divisor exponent.
 * @returns The acceleration in Hz per second, rounded (ties to even).
 */
KAVRILO_API int32_t KAVRILO_CALL drhz_calc(int16_t a, uint32_t clk, uint8_t pulse_div,
                                           uint8_t ramp_div) KAVRILO_NOEXCEPT;

/**
 * @brief A microstep frequency in full steps: rhz / 2^(usrs AND 7).
 *
 * @param rhz Microstep frequency in Hz, read as signed.
 * @param usrs Microstep resolution exponent (2^usrs microsteps a full step); bits above 2 ignored.
 * @returns The full-step frequency, rounded (ties to even).
 */
KAVRILO_API int32_t KAVRILO_CALL rhz_fullstep(int16_t rhz, uint8_t usrs) KAVRILO_NOEXCEPT;

/**
 * @brief A microstep acceleration in full steps: drhz / 2^(usrs AND 7).
 *
 * @param drhz Microstep acceleration in Hz per second, read as unsigned.
 * @param usrs Microstep resolution exponent; bits above 2 ignored.
 * @returns The full-step acceleration, rounded (ties to even).
 */
KAVRILO_API int32_t KAVRILO_CALL drhz_fullstep(uint16_t drhz, uint8_t usrs) KAVRILO_NOEXCEPT;

/**
 * @brief The pmul/pdiv pair the TMC428 needs for an a_max register value.
 *
 * Searches pdiv 0..13 for pmul = round(2^pdiv * 8 * (1 - p_reduction) * amax /
 * (2^(ramp_div - pulse_div) * 128)) - 128 within 0..127; the largest pdiv that fits wins.
 * setamax() sends the pair it finds with a_max.
 *
 * @param amax a_max register value.
 * @param pulse_div Pulse divisor exponent.
 * @param ramp_div Ramp divisor exponent.
 * @param p_reduction Reduction factor applied to the ideal p, 0.05 by default.
 * @param[out] pmul Receives pmul, 0..127 (the register value less 128), or -1 when none fits.
 * @param[out] pdiv Receives pdiv, 0..13, or -1 when none fits.
 */
KAVRILO_API void KAVRILO_CALL calcpmulpdiv(uint16_t amax, uint16_t pulse_div, uint16_t ramp_div,
                                           float p_reduction, int16_t* pmul,
                                           int16_t* pdiv) KAVRILO_NOEXCEPT;

/**
 * @brief Sets the divisor cache: the clock, every motor's divisors and the pmul reduction factor.
 *
 * The motion commands convert with these from now on (defaults 12000000 Hz, 5, 5, 0.05). Sends
 * nothing to the board and checks nothing; a clock of 0 makes every conversion give 0.
 *
 * @param clk TMC428 clock in Hz.
 * @param pulse_div Pulse divisor exponent of all three motors.
 * @param ramp_div Ramp divisor exponent of all three motors.
 * @param p_reduction Reduction factor of the pmul/pdiv search.
 */
KAVRILO_API void KAVRILO_CALL setglobalparam(uint32_t clk, uint8_t pulse_div, uint8_t ramp_div,
                                             float p_reduction) KAVRILO_NOEXCEPT;

/**
 * @brief A 24-bit register value sign-extended: hi:mid:lo as two's complement.
 *
 * @param hi Bits 23..16.
 * @param mid Bits 15..8.
 * @param lo Bits 7..0.
 * @returns -8388608..8388607 (0xFF 0xFF 0xFF gives -1).
 */
KAVRILO_API int32_t KAVRILO_CALL makes24bit(uint8_t hi, uint8_t mid, uint8_t lo) KAVRILO_NOEXCEPT;

/**
 * @brief A 12-bit register value sign-extended: (hi AND 0x0F):lo as two's complement.
 *
 * @param hi Bits 11..8 in its low nibble; the high nibble is ignored.
 * @param lo Bits 7..0.
 * @returns -2048..2047, as a 16-bit value.
 */
KAVRILO_API int16_t KAVRILO_CALL makes12bit(uint8_t hi, uint8_t lo) KAVRILO_NOEXCEPT;

KAVRILO_END_DECLS

/** @} */

#endif
