#include "motion/register_table.h"

namespace kav::motion {
namespace {

constexpr Field bits(std::uint8_t shift, std::uint8_t width) {
  return {shift, width, width, false, Conversion::None, 0, false};
}
constexpr Field signedBits(std::uint8_t shift, std::uint8_t width) {
  return {shift, width, width, true, Conversion::None, 0, false};
}
constexpr Field readOnly(std::uint8_t shift, std::uint8_t width) {
  return {shift, 0, width, false, Conversion::None, 0, false};
}
constexpr Field converted(Conversion conversion, std::uint8_t writeWidth, std::uint8_t readWidth,
                          bool signedRead, bool zeroRaisedToOne = false) {
  return {0, writeWidth, readWidth, signedRead, conversion, 0, zeroRaisedToOne};
}
constexpr Field velocity11(bool raised = false) {
  return converted(Conversion::Velocity, 11, 11, false, raised);
}
constexpr Field velocity12() { return converted(Conversion::Velocity, 12, 12, true); }
// pmul travels in its register form: bit 7 set on write, dropped on read.
constexpr Field pmul() { return {8, 8, 7, false, Conversion::None, 0x80, false}; }

constexpr Register perMotor(std::uint8_t address, std::size_t count,
                            std::array<Field, kMostFields> fields, bool holdsDivisors = false,
                            bool defaultDivisorsBeyondMotor2 = false) {
  return {address, false, holdsDivisors, defaultDivisorsBeyondMotor2, count, fields};
}
constexpr Register global(std::uint8_t address, std::size_t count,
                          std::array<Field, kMostFields> fields) {
  return {address, true, false, false, count, fields};
}

// In RegisterId order.
constexpr Register kRegisters[] = {
    perMotor(0x00, 1, {signedBits(0, 24)}),                                   // x_target
    perMotor(0x02, 1, {signedBits(0, 24)}),                                   // x_actual
    perMotor(0x04, 1, {velocity11(true)}),                                    // v_min
    perMotor(0x06, 1, {velocity11()}),                                        // v_max
    perMotor(0x08, 1, {velocity12()}),                                        // v_target
    perMotor(0x0A, 1, {velocity12()}),                                        // v_actual
    perMotor(0x0C, 1, {converted(Conversion::Acceleration, 11, 11, false)}),  // a_max
    perMotor(0x0E, 1, {converted(Conversion::Acceleration, 12, 12, true)}),   // a_actual
    // is_agtat, is_aleat, is_v0, a_threshold: the threshold is written in 12 bits, read in 11.
    perMotor(
        0x10, 4,
        {bits(20, 3), bits(16, 3), bits(12, 3), converted(Conversion::Acceleration, 12, 11, false)},
        false, true),
    perMotor(0x12, 2, {pmul(), bits(0, 4)}),                         // pmul, pdiv
    perMotor(0x14, 3, {readOnly(16, 1), bits(8, 4), bits(0, 2)}),    // lp, ref_conf, ramp_mode
    perMotor(0x16, 2, {bits(8, 8), bits(0, 8)}),                     // mask, flags
    perMotor(0x18, 3, {bits(12, 4), bits(8, 4), bits(0, 3)}, true),  // pulse_div, ramp_div, usrs
    perMotor(0x1A, 1, {bits(0, 12)}),                                // reference tolerance
    perMotor(0x1C, 1, {signedBits(0, 24)}),                          // x_latched
    global(0x60, 1, {bits(0, 24)}),                                  // datagram low word
    global(0x62, 1, {bits(0, 24)}),                                  // datagram high word
    global(0x64, 3, {readOnly(23, 1), bits(8, 6), bits(0, 5)}),      // cover flag, position, length
    global(0x66, 1, {bits(0, 24)}),                                  // cover datagram
    global(0x70, 1, {readOnly(0, 24)}),                              // power down
    global(0x7C, 1, {readOnly(0, 6)}),                               // reference switches
    // mot1r, ref_mux, cont_update, clk2_div, cs_comind, dac_ab, fd_ab, ph_ab, sck_s, nscs_s, lsmd
    global(0x7E, 11,
           {bits(21, 1), bits(20, 1), bits(16, 1), bits(8, 8), bits(7, 1), bits(6, 1), bits(5, 1),
            bits(4, 1), bits(3, 1), bits(2, 1), bits(0, 2)}),
};

static_assert(sizeof kRegisters / sizeof kRegisters[0] ==
              static_cast<std::size_t>(RegisterId::Smgp) + 1);

}  // namespace

const Register& registerRow(RegisterId id) noexcept {
  return kRegisters[static_cast<std::size_t>(id)];
}

}  // namespace kav::motion
