// Exports of the motion family: TMC428 register access, the per-motor and global registers,
// positions and homing, configuration, EEPROM persistence, driver chain, joystick and ADC.
// Each is one call of the table-driven routine that serves its register or board command, run
// as a board command under the library lock.
#include "kavrilo.h"
#include "library/export_guard.h"
#include "motion/board_commands.h"
#include "motion/combined_commands.h"
#include "motion/register_access.h"

namespace km = kav::motion;
using km::RegisterId;
using Board = km::BoardCommandId;
using Eeprom = km::EepromCommandId;

extern "C" {

// TMC428 register access.
KAVRILO_API int32_t KAVRILO_CALL sendtmc428(uint8_t motor, uint8_t addr, uint8_t data_hi, uint8_t data_mid, uint8_t data_lo, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::writeRegister(motor, addr, data_hi, data_mid, data_lo, status, timeout); }); }
// The status pointer comes before the three data bytes here, while sendtmc428 takes it after them.
// The lambda may capture by reference because the guard runs it before the export returns. If the
// lock is not had, readRegister is never entered and none of the four out values is written: a
// call from a completion routine inside another library call gives ERR_USB_IO_CALLBACK at once.
KAVRILO_API int32_t KAVRILO_CALL readtmc428(uint8_t motor, uint8_t addr, uint8_t* status, uint8_t* data_hi, uint8_t* data_mid, uint8_t* data_lo, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::readRegister(motor, addr, status, data_hi, data_mid, data_lo, timeout); }); }

// Motion parameters.
KAVRILO_API int32_t KAVRILO_CALL setxyztarget(uint8_t motors, int32_t target0, int32_t target1, int32_t target2, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setXyzTarget(motors, target0, target1, target2, status, timeout); }); }
// Sets one motor per call. A client that sets three motors this way gives up the library lock
// between the calls, so another thread's command may run in between; setxyztarget passes three
// targets under a single hold.
KAVRILO_API int32_t KAVRILO_CALL setxtarget(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::XTarget, motor, {x}, status, timeout); }); }
// Follows the same path as setxtarget, and the RegisterId alone tells the two apart. Both take an
// int32_t, so a wrong identifier would still compile.
KAVRILO_API int32_t KAVRILO_CALL setxactual(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::XActual, motor, {x}, status, timeout); }); }
// The velocity is handed on as the signed value the client gave, with no range check or unit
// conversion at this level. The same holds for the three velocity setters that follow.
KAVRILO_API int32_t KAVRILO_CALL setvmin(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::VMin, motor, {hz}, status, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setvmax(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::VMax, motor, {hz}, status, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setvtarget(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::VTarget, motor, {hz}, status, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setvactual(uint8_t motor, int16_t hz, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::VActual, motor, {hz}, status, timeout); }); }
// The order in the list carries the meaning: pmul, then pdiv, as getpmulpdiv reads them back. Both
// are uint8_t, so exchanging them would still compile. calcpmulpdiv yields int16_t values, which a
// client narrows when passing them here: 300 would arrive as 44.
KAVRILO_API int32_t KAVRILO_CALL setpmulpdiv(uint8_t motor, uint8_t pmul, uint8_t pdiv, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::PmulPdiv, motor, {pmul, pdiv}, status, timeout); }); }
// Acceleration has a routine of its own instead of the setRegister call its neighbours make, so a
// change made to those calls does not reach this one. Reading it back with getamax does go through
// the common getRegister.
KAVRILO_API int32_t KAVRILO_CALL setamax(uint8_t motor, uint16_t accel, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setAmax(motor, accel, status, timeout); }); }
// The list mixes three uint8_t values with one uint16_t, and its element type takes both widths,
// so a threshold of 1000 is passed on as 1000. The order is the one getcoilcurrent uses for its
// pointers.
KAVRILO_API int32_t KAVRILO_CALL setcoilcurrent(uint8_t motor, uint8_t is_agtat, uint8_t is_aleat, uint8_t is_v0, uint16_t a_threshold, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::CoilCurrent, motor, {is_agtat, is_aleat, is_v0, a_threshold}, status, timeout); }); }
// Two values go in, but getconfrm gives three back: lp has no place in this list. The lists of
// setter and getter therefore do not match position by position.
KAVRILO_API int32_t KAVRILO_CALL setconfrm(uint8_t motor, uint8_t ref_conf, uint8_t ramp_mode, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::ConfRm, motor, {ref_conf, ramp_mode}, status, timeout); }); }
// Both bytes go in one call, so a client that wants to change only the mask has to supply the
// flags as well.
KAVRILO_API int32_t KAVRILO_CALL setmaskflag(uint8_t motor, uint8_t mask, uint8_t flags, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::MaskFlag, motor, {mask, flags}, status, timeout); }); }
// To change one of the three values a client must pass the other two as well. Fetching them first
// with getprdivusrs is a separate hold on the lock, so another thread may write between the read
// and this call. Where only usrs is to change, setmicrosteps takes it alone.
KAVRILO_API int32_t KAVRILO_CALL setprdivusrs(uint8_t motor, uint8_t pulse_div, uint8_t ramp_div, uint8_t usrs, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::PrDivUsrs, motor, {pulse_div, ramp_div, usrs}, status, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setreftolerance(uint8_t motor, uint16_t tolerance, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::RefTolerance, motor, {tolerance}, status, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setxlatched(uint8_t motor, int32_t x, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::XLatched, motor, {x}, status, timeout); }); }

// Global registers.
KAVRILO_API int32_t KAVRILO_CALL setsmgp(uint8_t mot1r, uint8_t ref_mux, uint8_t cont_update, uint8_t clk2_div, uint8_t cs_comind, uint8_t dac_ab, uint8_t fd_ab, uint8_t ph_ab, uint8_t sck_s, uint8_t nscs_s, uint8_t lsmd, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::Smgp, 0, {mot1r, ref_mux, cont_update, clk2_div, cs_comind, dac_ab, fd_ab, ph_ab, sck_s, nscs_s, lsmd}, status, timeout); }); }
// The export has no motor parameter because the register is global, so the routine's motor
// argument is fixed at 0. The value is passed on as a full uint32_t, with no masking here.
KAVRILO_API int32_t KAVRILO_CALL setdglowword(uint32_t value, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::DgLowWord, 0, {value}, status, timeout); }); }
// The low and high words are set by separate calls, each with its own hold on the lock. A client
// that needs the two to belong together must keep its other threads from writing between them.
KAVRILO_API int32_t KAVRILO_CALL setdghighword(uint32_t value, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::DgHighWord, 0, {value}, status, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setcoverposlen(uint8_t position, uint8_t length, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::CoverPosLen, 0, {position, length}, status, timeout); }); }
// With C linkage the name is exported as spelled, doubled m included, and clients link to it. The
// RegisterId spells it with one m; renaming the export to match would break them.
KAVRILO_API int32_t KAVRILO_CALL setcoverdatagramm(uint32_t value, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::setRegister(RegisterId::CoverDatagram, 0, {value}, status, timeout); }); }

// Motion parameter readback.
KAVRILO_API int32_t KAVRILO_CALL getxvactual(int32_t* x0, int32_t* x1, int32_t* x2, int16_t* hz0, int16_t* hz1, int16_t* hz2, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getXvActual(x0, x1, x2, hz0, hz1, hz2, status, timeout); }); }
// In the register getters status comes before the value pointers, the reverse of the setters, and
// getRegister takes its arguments in that order too. The pointer sits in a braced list so that one
// routine can serve registers with one value or several.
KAVRILO_API int32_t KAVRILO_CALL getxtarget(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::XTarget, motor, status, {x}, timeout); }); }
// Reads a single motor. Positions of three motors fetched by three such calls belong to different
// moments; getxvactual asks for the three positions and velocities in one call.
KAVRILO_API int32_t KAVRILO_CALL getxactual(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::XActual, motor, status, {x}, timeout); }); }
// The list takes an int16_t pointer here and an int32_t pointer for positions, so its element type
// accepts several widths. Pass the client's pointer without a cast: a cast to a wider type would
// misstate the room behind it.
KAVRILO_API int32_t KAVRILO_CALL getvmin(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::VMin, motor, status, {hz}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getvmax(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::VMax, motor, status, {hz}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getvtarget(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::VTarget, motor, status, {hz}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getvactual(uint8_t motor, uint8_t* status, int16_t* hz, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::VActual, motor, status, {hz}, timeout); }); }
// The target is unsigned here but signed in getaactual: the same sixteen bits 0xFFFF read as 65535
// through one type and as -1 through the other. Keep the pointer types apart when copying one of
// these lines.
KAVRILO_API int32_t KAVRILO_CALL getamax(uint8_t motor, uint8_t* status, uint16_t* accel, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::AMax, motor, status, {accel}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getaactual(uint8_t motor, uint8_t* status, int16_t* accel, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::AActual, motor, status, {accel}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getcoilcurrent(uint8_t motor, uint8_t* status, uint8_t* is_agtat, uint8_t* is_aleat, uint8_t* is_v0, uint16_t* a_threshold, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::CoilCurrent, motor, status, {is_agtat, is_aleat, is_v0, a_threshold}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getpmulpdiv(uint8_t motor, uint8_t* status, uint8_t* pmul, uint8_t* pdiv, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::PmulPdiv, motor, status, {pmul, pdiv}, timeout); }); }
// lp comes first, ahead of the two values setconfrm takes. To write the register back, a client
// leaves lp out and passes the other two in the same order. getmode, getswitchsettings and
// getlpbit give these values one at a time; this call suits a client that needs them from a single
// read.
KAVRILO_API int32_t KAVRILO_CALL getconfrm(uint8_t motor, uint8_t* status, uint8_t* lp, uint8_t* ref_conf, uint8_t* ramp_mode, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::ConfRm, motor, status, {lp, ref_conf, ramp_mode}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getmaskflag(uint8_t motor, uint8_t* status, uint8_t* mask, uint8_t* flags, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::MaskFlag, motor, status, {mask, flags}, timeout); }); }
// Gives the three values in the order setprdivusrs expects them, so they can be altered and passed
// straight back.
KAVRILO_API int32_t KAVRILO_CALL getprdivusrs(uint8_t motor, uint8_t* status, uint8_t* pulse_div, uint8_t* ramp_div, uint8_t* usrs, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::PrDivUsrs, motor, status, {pulse_div, ramp_div, usrs}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getreftolerance(uint8_t motor, uint8_t* status, uint16_t* tolerance, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::RefTolerance, motor, status, {tolerance}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getxlatched(uint8_t motor, uint8_t* status, int32_t* x, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::XLatched, motor, status, {x}, timeout); }); }
// The eleven pointers stand in the same order as the values of setsmgp. They all have the type
// uint8_t*, so the compiler does not notice two that are exchanged; check a change here against
// the setter entry by entry.
KAVRILO_API int32_t KAVRILO_CALL getsmgp(uint8_t* status, uint8_t* mot1r, uint8_t* ref_mux, uint8_t* cont_update, uint8_t* clk2_div, uint8_t* cs_comind, uint8_t* dac_ab, uint8_t* fd_ab, uint8_t* ph_ab, uint8_t* sck_s, uint8_t* nscs_s, uint8_t* lsmd, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::Smgp, 0, status, {mot1r, ref_mux, cont_update, clk2_div, cs_comind, dac_ab, fd_ab, ph_ab, sck_s, nscs_s, lsmd}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getdglowword(uint8_t* status, uint32_t* value, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::DgLowWord, 0, status, {value}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getdghighword(uint8_t* status, uint32_t* value, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::DgHighWord, 0, status, {value}, timeout); }); }
// cover_flag leads the list and has no counterpart in setcoverposlen, which takes position and
// length only.
KAVRILO_API int32_t KAVRILO_CALL getcoverposlen(uint8_t* status, uint8_t* cover_flag, uint8_t* position, uint8_t* length, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::CoverPosLen, 0, status, {cover_flag, position, length}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getcoverdatagramm(uint8_t* status, uint32_t* value, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::CoverDatagram, 0, status, {value}, timeout); }); }
// Read like the other global registers, with the motor argument fixed at 0. The target is a full
// uint32_t, whereas getswitch below has a single uint8_t for its value.
KAVRILO_API int32_t KAVRILO_CALL getpowerdown(uint8_t* status, uint32_t* value, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::PowerDown, 0, status, {value}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getswitch(uint8_t* status, uint8_t* switches, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegister(RegisterId::Switches, 0, status, {switches}, timeout); }); }

// Positions and homing.
KAVRILO_API int32_t KAVRILO_CALL initposition(uint8_t motor, int32_t position, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::InitPosition), motor, {position}, {status}, timeout); }); }
// The first list holds the values to send, the second the pointers to fill. Both are empty here,
// so the return value is the client's only report of how the command went.
KAVRILO_API int32_t KAVRILO_CALL saveposition(uint8_t motor, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::SavePosition), motor, {}, {}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL restoreposition(uint8_t motor, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::RestorePosition), motor, {}, {}, timeout); }); }
// The four values are listed in parameter order, though their types run from uint8_t to int32_t.
// Nothing is read back through this call: the out list is empty, and the homing state is asked for
// separately with gethomingstate.
KAVRILO_API int32_t KAVRILO_CALL gohome(uint8_t motor, uint8_t mode, int16_t hz, uint16_t value16, int32_t value24, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::GoHome), motor, {mode, hz, value16, value24}, {}, timeout); }); }
// An abort has no priority over other commands: it waits for the same lock. If another thread
// holds it for longer than the timeout, the result is ERR_USB_WRITE_TIMEOUT and the abort was not
// sent, so a client must check the return value before relying on it.
KAVRILO_API int32_t KAVRILO_CALL aborthoming(uint8_t motor, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::AbortHoming), motor, {}, {}, timeout); }); }
// There is no motor parameter, so 0 is passed. The empty list is the input side; the three state
// pointers belong in the second list.
KAVRILO_API int32_t KAVRILO_CALL gethomingstate(uint8_t* state1, uint8_t* state2, uint8_t* state3, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::HomingState), 0, {}, {state1, state2, state3}, timeout); }); }

// Board configuration: the setters are board commands, the getters single fields of registers.
KAVRILO_API int32_t KAVRILO_CALL setmode(uint8_t motor, uint8_t ramp_mode, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::SetMode), motor, {ramp_mode}, {status}, timeout); }); }
// Sends usrs alone as a board command, where setprdivusrs would need both divisors too. The status
// pointer is an ordinary entry of the out list here, not an argument of its own as with
// setRegister.
KAVRILO_API int32_t KAVRILO_CALL setmicrosteps(uint8_t motor, uint8_t usrs, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::SetMicrosteps), motor, {usrs}, {status}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL setswitchsettings(uint8_t motor, uint8_t ref_conf, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::SetSwitchSettings), motor, {ref_conf}, {status}, timeout); }); }
// Takes lsmd alone, which spares the client the other ten values that setsmgp requires. The motor
// argument is 0 because the setting is not tied to one motor.
KAVRILO_API int32_t KAVRILO_CALL setlastmotor(uint8_t lsmd, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::SetLastMotor), 0, {lsmd}, {status}, timeout); }); }
// The value pointer comes before status here, the opposite of getconfrm and the other
// whole-register getters. Both are uint8_t*, so a client that exchanges them gets no compiler
// error, only the two bytes in each other's place.
KAVRILO_API int32_t KAVRILO_CALL getmode(uint8_t motor, uint8_t* ramp_mode, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegisterField(RegisterId::ConfRm, km::field::kConfRmRampMode, motor, ramp_mode, status, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL getswitchsettings(uint8_t motor, uint8_t* ref_conf, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegisterField(RegisterId::ConfRm, km::field::kConfRmRefConf, motor, ref_conf, status, timeout); }); }
// Reads the same register as getmode and getswitchsettings. Calling the three in turn releases the
// lock between them, so the values may come from different states of the register.
KAVRILO_API int32_t KAVRILO_CALL getlpbit(uint8_t motor, uint8_t* lp, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegisterField(RegisterId::ConfRm, km::field::kConfRmLp, motor, lp, status, timeout); }); }
// Set through a board command but read as a field of the PrDivUsrs register, so the setter and
// this getter share no table entry.
KAVRILO_API int32_t KAVRILO_CALL getmicrosteps(uint8_t motor, uint8_t* usrs, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegisterField(RegisterId::PrDivUsrs, km::field::kPrDivUsrsUsrs, motor, usrs, status, timeout); }); }
// The field belongs to the global register that getsmgp reads in full, hence the fixed motor 0.
KAVRILO_API int32_t KAVRILO_CALL getlastmotor(uint8_t* lsmd, uint8_t* status, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::getRegisterField(RegisterId::Smgp, km::field::kSmgpLsmd, 0, lsmd, status, timeout); }); }

// EEPROM persistence and defaults.
KAVRILO_API int32_t KAVRILO_CALL savedrivertabletoeep(uint8_t value, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::eepromCommand(Eeprom::SaveDriverTable), 0, {value}, {}, timeout); }); }
// The command is looked up with eepromCommand, which has its own identifier type, and then run by
// the same runBoardCommand as the other board commands. The value byte is passed on without a
// check at this level.
KAVRILO_API int32_t KAVRILO_CALL saveparamtoeep(uint8_t value, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::eepromCommand(Eeprom::SaveParams), 0, {value}, {}, timeout); }); }
// With no values and no out pointers, the result code is all the client gets back.
// initparamtodefault differs from this call in the identifier alone, so exchanging the two would
// still compile.
KAVRILO_API int32_t KAVRILO_CALL initparamfromeep(uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::eepromCommand(Eeprom::LoadParams), 0, {}, {}, timeout); }); }
KAVRILO_API int32_t KAVRILO_CALL initparamtodefault(uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::eepromCommand(Eeprom::LoadDefaults), 0, {}, {}, timeout); }); }

// Driver chain, joystick and ADC.
KAVRILO_API int32_t KAVRILO_CALL enabledriverchain(uint8_t enable, uint8_t flag, uint8_t field, uint8_t* answer, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::DriverChain), 0, {enable, flag, field}, {answer}, timeout); }); }
// The mode is handed over as a pointer, not as a value, to a routine of its own, so this call does
// not use the value and pointer lists of its neighbours.
KAVRILO_API int32_t KAVRILO_CALL enablejoystick(uint8_t* mode, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::enableJoystick(mode, timeout); }); }
// The empty list is for values to send; the three uint16_t targets go in the second one. One call
// asks for all three readings, so no other thread's command comes between them.
KAVRILO_API int32_t KAVRILO_CALL getadcvalues(uint16_t* adc0, uint16_t* adc1, uint16_t* adc2, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::AdcValues), 0, {}, {adc0, adc1, adc2}, timeout); }); }
// The three tolerances are sent together, so changing one means supplying the other two as well.
// They are inputs and stand in the first list; the out list is empty.
KAVRILO_API int32_t KAVRILO_CALL setjoysticktolerance(uint16_t tolerance0, uint16_t tolerance1, uint16_t tolerance2, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::SetJoystickTolerance), 0, {tolerance0, tolerance1, tolerance2}, {}, timeout); }); }
// Mirrors setjoysticktolerance: the same three entries in the same order, but as pointers in the
// second list. A client that reads, alters and writes back makes two separate calls, and another
// thread may set the tolerances in between.
KAVRILO_API int32_t KAVRILO_CALL getjoysticktolerance(uint16_t* tolerance0, uint16_t* tolerance1, uint16_t* tolerance2, uint32_t timeout) noexcept { return kav::boardCommand(timeout, [&] { return km::runBoardCommand(km::boardCommand(Board::GetJoystickTolerance), 0, {}, {tolerance0, tolerance1, tolerance2}, timeout); }); }

}
