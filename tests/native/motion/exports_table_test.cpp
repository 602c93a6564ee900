// Every motion export from one table: the request bytes it sends for given arguments, the reply
// capacity it offers, and the result and out values it decodes from a given reply.
#include <gtest/gtest.h>

#include <functional>

#include "kavrilo.h"
#include "motion/divisor_cache.h"
#include "out_cells.h"
#include "motion_test.h"

namespace kav::test {
namespace {

// Compared again after the call, so an export that put a fixed timeout in place of its argument
// would fail.
constexpr std::uint32_t T = 321;  // every call's timeout, handed on unchanged

// One row per behaviour. Unless setup says otherwise, the expected numbers assume a 12 MHz clock,
// divisors of 5 and a reduction factor of 0.05. With these, a velocity is Hz * 2^5 * 65536 /
// 12000000 and an acceleration is Hz/s * 2^39 / 12000000^2, both rounded to the nearest integer:
// 1000 Hz gives 175 (0xAF) and 1000 Hz/s gives 4.
struct ExportCase {
  const char* name;
  // Cells are numbered by the position of the out parameter, whatever it holds: getxtarget has the
  // status in cell 0, getmode has it in cell 1. For enablejoystick the cell is also an input: the
  // second argument of u8 is the mode passed in, and the expected out value is what the reply
  // brings back.
  std::function<std::int32_t(OutCells&)> call;
  // For register commands byte 1 is the motor selector joined to the address: motor 1 adds 0x20,
  // motor 2 adds 0x40, and other numbers such as 3 or 255 add 0. Reads set bit 0, so address 0x06
  // on motor 2 becomes 0x47. Three data bytes follow in a write, high byte first; bits above 24
  // are lost, so 0x01000000 is sent as zeros. The joystick tolerances go low byte first, 0x0102 as
  // 02 01.
  Bytes request;
  // The size offered, which may be larger than the reply in the row: setamax offers 7 bytes and
  // setmode 6, and both accept a reply of 3. A change here alters what is asked of the transport
  // even when decoding still works.
  std::uint32_t replyCapacity;
  // Byte 0 repeats the command code. In the EEPROM commands that report failure, byte 1 is zero on
  // success and other values select the error: 0x01, 0x02, 0x05 and 0x80 all appear.
  // initparamtodefault returns 0 in spite of a 1 there, and gohome and aborthoming accept the lone
  // echo byte.
  Bytes reply;
  // 0 on success, otherwise an error code derived from the reply, since the transport itself
  // reports 0 in this table. Saving and restoring map to different codes, write and read;
  // getjoysticktolerance gives the write code although it reads, and callers see that value.
  std::int32_t result;
  // Held as 64-bit integers so that signed and unsigned outputs compare by value: 0xFFFFFE from
  // getxtarget is -2, while 0xFFFFFF from getdglowword is 16777215. Readings can wrap: a_max 251
  // is 65746 Hz/s, which leaves 210 in 16 bits.
  std::vector<std::int64_t> outs;  // in parameter order
  // Runs before the call and does nothing by default. Rows use it to show which divisors are used
  // for a motor number above 2. With 8 and 8 in the cache, setcoilcurrent for motor 3 still sends
  // a_max 4 for 1000 Hz/s, the result for 5 and 5, whereas getcoilcurrent for motor 3 reads a_max
  // 1 as 4 Hz/s, the result for 8 and 8.
  std::function<void()> setup = [] {};
};

// Register write and read replies carry the TMC428 status 0x5C.
Bytes written(std::uint8_t code = 0x77) { return {code, 0x00, 0x5C}; }
// The three data bytes form one 24-bit value, d1 highest. Narrow fields ignore the bits above
// them: getvmin keeps 11 bits, so F8 10 is 16 and reads as 92 Hz. Signed velocities take 12 bits:
// 0F 51 is 0xF51, or 3921 - 4096 = -175, which reads as -1001 Hz.
Bytes read(std::uint8_t d1, std::uint8_t d2, std::uint8_t d3) {
  return {0x72, 0x00, 0x5C, d1, d2, d3};
}

// clang-format off
const ExportCase kCases[] = {
    // TMC428 register access: the selector joins the address; nothing is masked.
    {"sendtmc428 motor 1", [](OutCells& o) { return sendtmc428(1, 0x00, 0x12, 0x34, 0x56, o.u8(0), T); },
     {0x77, 0x20, 0x12, 0x34, 0x56}, 3, written(), 0, {0x5C}},
    {"sendtmc428 motor 3, read bit kept", [](OutCells& o) { return sendtmc428(3, 0x01, 1, 2, 3, o.u8(0), T); },
     {0x77, 0x01, 1, 2, 3}, 3, written(), 0, {0x5C}},
    {"readtmc428 motor 2", [](OutCells& o) { return readtmc428(2, 0x06, o.u8(0), o.u8(1), o.u8(2), o.u8(3), T); },
     {0x72, 0x47}, 6, read(0x01, 0x02, 0x03), 0, {0x5C, 1, 2, 3}},
    {"readtmc428 motor 255", [](OutCells& o) { return readtmc428(255, 0x7E, o.u8(0), o.u8(1), o.u8(2), o.u8(3), T); },
     {0x72, 0x7F}, 6, read(0xFF, 0x00, 0x80), 0, {0x5C, 0xFF, 0, 0x80}},

    // Motion parameters.
    {"setxyztarget", [](OutCells& o) { return setxyztarget(0x0F, -1, 0x01000005, 0x123456, o.u8(0), T); },
     {0x80, 0x07, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x05, 0x12, 0x34, 0x56}, 3, written(0x80), 0, {0x5C}},
    {"setxtarget -1", [](OutCells& o) { return setxtarget(0, -1, o.u8(0), T); },
     {0x77, 0x00, 0xFF, 0xFF, 0xFF}, 3, written(), 0, {0x5C}},
    {"setxtarget beyond 24 bits", [](OutCells& o) { return setxtarget(1, 0x01000000, o.u8(0), T); },
     {0x77, 0x20, 0x00, 0x00, 0x00}, 3, written(), 0, {0x5C}},
    {"setxactual", [](OutCells& o) { return setxactual(2, 0x123456, o.u8(0), T); },
     {0x77, 0x42, 0x12, 0x34, 0x56}, 3, written(), 0, {0x5C}},
    {"setvmin 1000 Hz", [](OutCells& o) { return setvmin(0, 1000, o.u8(0), T); },
     {0x77, 0x04, 0x00, 0x00, 0xAF}, 3, written(), 0, {0x5C}},
    {"setvmin 0 raised to 1", [](OutCells& o) { return setvmin(0, 0, o.u8(0), T); },
     {0x77, 0x04, 0x00, 0x00, 0x01}, 3, written(), 0, {0x5C}},
    {"setvmin 11719 Hz: 2048 masked to 0, then raised", [](OutCells& o) { return setvmin(0, 11719, o.u8(0), T); },
     {0x77, 0x04, 0x00, 0x00, 0x01}, 3, written(), 0, {0x5C}},
    {"setvmax 0 not raised", [](OutCells& o) { return setvmax(0, 0, o.u8(0), T); },
     {0x77, 0x06, 0x00, 0x00, 0x00}, 3, written(), 0, {0x5C}},
    {"setvmax 32767 Hz: 5726 masked to 11 bits", [](OutCells& o) { return setvmax(1, 32767, o.u8(0), T); },
     {0x77, 0x26, 0x00, 0x06, 0x5E}, 3, written(), 0, {0x5C}},
    {"setvmax motor 3 converts with motor 0's divisor", [](OutCells& o) { return setvmax(3, 1000, o.u8(0), T); },
     {0x77, 0x06, 0x00, 0x00, 0x2C}, 3, written(), 0, {0x5C}, [] { motion::divisorCache().pulseDiv[0] = 3; }},
    {"setvtarget -1000 Hz", [](OutCells& o) { return setvtarget(2, -1000, o.u8(0), T); },
     {0x77, 0x48, 0x00, 0x0F, 0x51}, 3, written(), 0, {0x5C}},
    {"setvactual", [](OutCells& o) { return setvactual(1, 1000, o.u8(0), T); },
     {0x77, 0x2A, 0x00, 0x00, 0xAF}, 3, written(), 0, {0x5C}},
    {"setpmulpdiv", [](OutCells& o) { return setpmulpdiv(0, 115, 10, o.u8(0), T); },
     {0x77, 0x12, 0x00, 0xF3, 0x0A}, 3, written(), 0, {0x5C}},
    {"setpmulpdiv masked", [](OutCells& o) { return setpmulpdiv(0, 0xFF, 0x1F, o.u8(0), T); },
     {0x77, 0x12, 0x00, 0xFF, 0x0F}, 3, written(), 0, {0x5C}},
    {"setamax 1000 Hz/s", [](OutCells& o) { return setamax(1, 1000, o.u8(0), T); },
     {0x61, 0x20, 0x00, 0x04, 0xF3, 0x0A}, 7, written(0x61), 0, {0x5C}},
    {"setamax 0 raised to 1", [](OutCells& o) { return setamax(0, 0, o.u8(0), T); },
     {0x61, 0x00, 0x00, 0x01, 0xF3, 0x0C}, 7, written(0x61), 0, {0x5C}},
    {"setamax 65535 Hz/s", [](OutCells& o) { return setamax(2, 65535, o.u8(0), T); },
     {0x61, 0x40, 0x00, 0xFA, 0xED, 0x04}, 7, written(0x61), 0, {0x5C}},
    {"setamax 2048 masked to 0 after raising: no pair fits",
     [](OutCells& o) { return setamax(0, 8382, o.u8(0), T); },
     {0x61, 0x00, 0x00, 0x00, 0xFF, 0x0F}, 7, written(0x61), 0, {0x5C},
     [] { setglobalparam(12000000, 8, 8, 0.05f); }},
    {"setcoilcurrent", [](OutCells& o) { return setcoilcurrent(0, 0xFF, 5, 0x0A, 1000, o.u8(0), T); },
     {0x77, 0x10, 0x75, 0x20, 0x04}, 3, written(), 0, {0x5C}},
    {"setcoilcurrent motor 3 converts with 5 and 5",
     [](OutCells& o) { return setcoilcurrent(3, 0, 0, 0, 1000, o.u8(0), T); },
     {0x77, 0x10, 0x00, 0x00, 0x04}, 3, written(), 0, {0x5C},
     [] { setglobalparam(12000000, 8, 8, 0.05f); }},
    {"setconfrm", [](OutCells& o) { return setconfrm(2, 0x1A, 7, o.u8(0), T); },
     {0x77, 0x54, 0x00, 0x0A, 0x03}, 3, written(), 0, {0x5C}},
    {"setmaskflag", [](OutCells& o) { return setmaskflag(1, 0xAB, 0xCD, o.u8(0), T); },
     {0x77, 0x36, 0x00, 0xAB, 0xCD}, 3, written(), 0, {0x5C}},
    {"setprdivusrs", [](OutCells& o) { return setprdivusrs(2, 0x13, 0x27, 0x0F, o.u8(0), T); },
     {0x77, 0x58, 0x00, 0x37, 0x07}, 3, written(), 0, {0x5C}},
    {"setreftolerance", [](OutCells& o) { return setreftolerance(0, 0xFFFF, o.u8(0), T); },
     {0x77, 0x1A, 0x00, 0x0F, 0xFF}, 3, written(), 0, {0x5C}},
    {"setxlatched", [](OutCells& o) { return setxlatched(0, 0x7FFFFF, o.u8(0), T); },
     {0x77, 0x1C, 0x7F, 0xFF, 0xFF}, 3, written(), 0, {0x5C}},

    // Global registers: always motor 0's selector.
    {"setsmgp ones", [](OutCells& o) { return setsmgp(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, o.u8(0), T); },
     {0x77, 0x7E, 0x31, 0x01, 0xFD}, 3, written(), 0, {0x5C}},
    {"setsmgp 0xFF", [](OutCells& o) {
       // Compared with the row of ones, this shows the field widths. Flag arguments give one bit
       // whether passed as 1 or 0xFF, so the first data byte is 0x31 in both rows. The second byte
       // carries its argument whole, 0x01 against 0xFF. The low two bits of the last byte hold a
       // two-bit number, which turns 0xFD into 0xFF.
       return setsmgp(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, o.u8(0), T);
     },
     {0x77, 0x7E, 0x31, 0xFF, 0xFF}, 3, written(), 0, {0x5C}},
    {"setdglowword drops bits 31..24", [](OutCells& o) { return setdglowword(0x12345678, o.u8(0), T); },
     {0x77, 0x60, 0x34, 0x56, 0x78}, 3, written(), 0, {0x5C}},
    {"setdghighword", [](OutCells& o) { return setdghighword(0xFFFFFFFF, o.u8(0), T); },
     {0x77, 0x62, 0xFF, 0xFF, 0xFF}, 3, written(), 0, {0x5C}},
    {"setcoverposlen", [](OutCells& o) { return setcoverposlen(0xFF, 0xFF, o.u8(0), T); },
     {0x77, 0x64, 0x00, 0x3F, 0x1F}, 3, written(), 0, {0x5C}},
    {"setcoverdatagramm", [](OutCells& o) { return setcoverdatagramm(0xABCDEF, o.u8(0), T); },
     {0x77, 0x66, 0xAB, 0xCD, 0xEF}, 3, written(), 0, {0x5C}},

    // Readback: velocities and accelerations in physical units, positions sign-extended.
    {"getxvactual",
     [](OutCells& o) { return getxvactual(o.i32(0), o.i32(1), o.i32(2), o.i16(3), o.i16(4), o.i16(5), o.u8(6), T); },
     {0x6C}, 20,
     {0x6C, 0x5C, 0x00, 0x01, 0x00, 0xEE, 0x00, 0xAF, 0xFF, 0xFF, 0xFE, 0xEE, 0x0F, 0x51,
      0x80, 0x00, 0x00, 0xEE, 0xF7, 0xFF},
     0, {256, -2, -8388608, 1001, -1001, 11713, 0x5C}},
    {"getxvactual converts with each motor's divisor",
     [](OutCells& o) { return getxvactual(o.i32(0), o.i32(1), o.i32(2), o.i16(3), o.i16(4), o.i16(5), o.u8(6), T); },
     {0x6C}, 20,
     {0x6C, 0x00, 0, 0, 0, 0, 0x00, 0xAF, 0, 0, 0, 0, 0x00, 0xAF, 0, 0, 0, 0, 0x00, 0xAF},
     0, {0, 0, 0, 1001, 1001, 4005, 0},
     [] { motion::divisorCache().pulseDiv[2] = 3; }},
    {"getxtarget", [](OutCells& o) { return getxtarget(1, o.u8(0), o.i32(1), T); },
     {0x72, 0x21}, 6, read(0xFF, 0xFF, 0xFE), 0, {0x5C, -2}},
    {"getxactual", [](OutCells& o) { return getxactual(0, o.u8(0), o.i32(1), T); },
     {0x72, 0x03}, 6, read(0x12, 0x34, 0x56), 0, {0x5C, 0x123456}},
    {"getvmin ignores d2 bits 7..3", [](OutCells& o) { return getvmin(0, o.u8(0), o.i16(1), T); },
     {0x72, 0x05}, 6, read(0x00, 0xF8, 0x10), 0, {0x5C, 92}},
    {"getvmax", [](OutCells& o) { return getvmax(2, o.u8(0), o.i16(1), T); },
     {0x72, 0x47}, 6, read(0x00, 0x00, 0xAF), 0, {0x5C, 1001}},
    {"getvtarget negative", [](OutCells& o) { return getvtarget(0, o.u8(0), o.i16(1), T); },
     {0x72, 0x09}, 6, read(0x00, 0x0F, 0x51), 0, {0x5C, -1001}},
    {"getvactual", [](OutCells& o) { return getvactual(1, o.u8(0), o.i16(1), T); },
     {0x72, 0x2B}, 6, read(0x00, 0x07, 0xFF), 0, {0x5C, 11713}},
    {"getamax 250", [](OutCells& o) { return getamax(0, o.u8(0), o.u16(1), T); },
     {0x72, 0x0D}, 6, read(0x00, 0x00, 0xFA), 0, {0x5C, 65484}},
    {"getamax 251 wraps to 16 bits", [](OutCells& o) { return getamax(0, o.u8(0), o.u16(1), T); },
     {0x72, 0x0D}, 6, read(0x00, 0x00, 0xFB), 0, {0x5C, 210}},
    {"getaactual negative", [](OutCells& o) { return getaactual(0, o.u8(0), o.i16(1), T); },
     {0x72, 0x0F}, 6, read(0x00, 0x0F, 0xFC), 0, {0x5C, -1048}},
    {"getcoilcurrent", [](OutCells& o) { return getcoilcurrent(0, o.u8(0), o.u8(1), o.u8(2), o.u8(3), o.u16(4), T); },
     {0x72, 0x11}, 6, read(0x75, 0x2F, 0xFF), 0, {0x5C, 7, 5, 2, 11892}},
    {"getcoilcurrent motor 3 converts with motor 0's divisors, not 5 and 5",
     [](OutCells& o) { return getcoilcurrent(3, o.u8(0), o.u8(1), o.u8(2), o.u8(3), o.u16(4), T); },
     {0x72, 0x11}, 6, read(0x00, 0x00, 0x01), 0, {0x5C, 0, 0, 0, 4},
     [] { motion::divisorCache().pulseDiv[0] = motion::divisorCache().rampDiv[0] = 8; }},
    {"getpmulpdiv", [](OutCells& o) { return getpmulpdiv(0, o.u8(0), o.u8(1), o.u8(2), T); },
     {0x72, 0x13}, 6, read(0x00, 0xF3, 0x0A), 0, {0x5C, 115, 10}},
    {"getconfrm", [](OutCells& o) { return getconfrm(1, o.u8(0), o.u8(1), o.u8(2), o.u8(3), T); },
     {0x72, 0x35}, 6, read(0xFF, 0xFF, 0xFF), 0, {0x5C, 1, 15, 3}},
    {"getmaskflag", [](OutCells& o) { return getmaskflag(2, o.u8(0), o.u8(1), o.u8(2), T); },
     {0x72, 0x57}, 6, read(0x00, 0xAB, 0xCD), 0, {0x5C, 0xAB, 0xCD}},
    {"getprdivusrs", [](OutCells& o) { return getprdivusrs(1, o.u8(0), o.u8(1), o.u8(2), o.u8(3), T); },
     {0x72, 0x39}, 6, read(0xFF, 0x37, 0xFE), 0, {0x5C, 3, 7, 6}},
    {"getreftolerance", [](OutCells& o) { return getreftolerance(0, o.u8(0), o.u16(1), T); },
     {0x72, 0x1B}, 6, read(0x00, 0xFA, 0xBC), 0, {0x5C, 0xABC}},
    {"getxlatched", [](OutCells& o) { return getxlatched(2, o.u8(0), o.i32(1), T); },
     {0x72, 0x5D}, 6, read(0x7F, 0xFF, 0xFF), 0, {0x5C, 8388607}},
    {"getsmgp", [](OutCells& o) {
       // Cell 0 is the status and the other eleven follow the fields of the register. From 0x21
       // come 1, 0, 1, with bit 4 as the zero in the middle; 0xAB is passed on whole; 0xA6 is
       // split from bit 7 down to bit 2 into 1, 0, 1, 0, 0, 1, and its low two bits give 2.
       return getsmgp(o.u8(0), o.u8(1), o.u8(2), o.u8(3), o.u8(4), o.u8(5), o.u8(6), o.u8(7), o.u8(8), o.u8(9),
                      o.u8(10), o.u8(11), T);
     },
     {0x72, 0x7F}, 6, read(0x21, 0xAB, 0xA6), 0, {0x5C, 1, 0, 1, 0xAB, 1, 0, 1, 0, 0, 1, 2}},
    {"getdglowword unsigned", [](OutCells& o) { return getdglowword(o.u8(0), o.u32(1), T); },
     {0x72, 0x61}, 6, read(0xFF, 0xFF, 0xFF), 0, {0x5C, 16777215}},
    {"getdghighword", [](OutCells& o) { return getdghighword(o.u8(0), o.u32(1), T); },
     {0x72, 0x63}, 6, read(0x12, 0x34, 0x56), 0, {0x5C, 0x123456}},
    {"getcoverposlen", [](OutCells& o) { return getcoverposlen(o.u8(0), o.u8(1), o.u8(2), o.u8(3), T); },
     {0x72, 0x65}, 6, read(0x80, 0xFF, 0xFF), 0, {0x5C, 1, 0x3F, 0x1F}},
    {"getcoverdatagramm", [](OutCells& o) { return getcoverdatagramm(o.u8(0), o.u32(1), T); },
     {0x72, 0x67}, 6, read(0xAB, 0xCD, 0xEF), 0, {0x5C, 0xABCDEF}},
    {"getpowerdown", [](OutCells& o) { return getpowerdown(o.u8(0), o.u32(1), T); },
     {0x72, 0x71}, 6, read(0x00, 0x01, 0x02), 0, {0x5C, 0x102}},
    {"getswitch", [](OutCells& o) { return getswitch(o.u8(0), o.u8(1), T); },
     {0x72, 0x7D}, 6, read(0xFF, 0xFF, 0xFF), 0, {0x5C, 0x3F}},

    // Positions and homing.
    {"initposition -1", [](OutCells& o) { return initposition(1, -1, o.u8(0), T); },
     {0x70, 0x20, 0xFF, 0xFF, 0xFF}, 6, {0x70, 0x00, 0x5C}, 0, {0x5C}},
    {"initposition beyond 24 bits", [](OutCells& o) { return initposition(0, 0x01000005, o.u8(0), T); },
     {0x70, 0x00, 0x00, 0x00, 0x05}, 6, {0x70, 0x00, 0x5C}, 0, {0x5C}},
    {"saveposition EEPROM failure", [](OutCells&) { return saveposition(0, T); },
     {0x71, 0x00}, 2, {0x71, 0x01}, ERR_UNABLE_TO_WRITE_TO_EEPROM, {}},
    {"restoreposition", [](OutCells&) { return restoreposition(1, T); },
     {0x74, 0x20}, 2, {0x74, 0x00}, 0, {}},
    {"restoreposition EEPROM failure", [](OutCells&) { return restoreposition(0, T); },
     {0x74, 0x00}, 2, {0x74, 0x05}, ERR_UNABLE_TO_READ_FROM_EEPROM, {}},
    {"gohome", [](OutCells&) { return gohome(1, 7, 1000, 0xFFFF, -2, T); },
     {0x68, 0x20, 0x03, 0x00, 0x00, 0xAF, 0xFF, 0xFF, 0xFE, 0x00, 0xFF, 0xFF}, 2, {0x68}, 0, {}},
    {"gohome motor 3, velocity 2048 wraps to 0", [](OutCells&) { return gohome(3, 0, 11719, 0x1234, 0x7ABCDEF, T); },
     {0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0xEF, 0x00, 0x12, 0x34}, 2, {0x68}, 0, {}},
    {"gohome negative velocity wraps to 11 bits", [](OutCells&) { return gohome(0, 1, -1000, 0, 0, T); },
     {0x68, 0x00, 0x01, 0x00, 0x07, 0x51, 0, 0, 0, 0, 0, 0}, 2, {0x68}, 0, {}},
    {"gohome motor 255 converts with motor 0's divisor", [](OutCells&) { return gohome(255, 0, 1000, 0, 0, T); },
     {0x68, 0x00, 0x00, 0x00, 0x00, 0x2C, 0, 0, 0, 0, 0, 0}, 2, {0x68}, 0, {},
     [] { motion::divisorCache().pulseDiv[0] = 3; }},
    {"aborthoming", [](OutCells&) { return aborthoming(2, T); }, {0x6B, 0x40}, 2, {0x6B}, 0, {}},
    {"gethomingstate", [](OutCells& o) { return gethomingstate(o.u8(0), o.u8(1), o.u8(2), T); },
     {0x6A}, 4, {0x6A, 0x01, 0x00, 0x02}, 0, {1, 0, 2}},

    // Board configuration.
    {"setmode masks", [](OutCells& o) { return setmode(0, 6, o.u8(0), T); },
     {0x6D, 0x00, 0x02}, 6, {0x6D, 0x00, 0x5C}, 0, {0x5C}},
    {"setmicrosteps", [](OutCells& o) { return setmicrosteps(1, 9, o.u8(0), T); },
     {0x6E, 0x20, 0x01}, 6, {0x6E, 0x00, 0x5C}, 0, {0x5C}},
    {"setswitchsettings", [](OutCells& o) { return setswitchsettings(2, 0x1F, o.u8(0), T); },
     {0x6F, 0x40, 0x0F}, 6, {0x6F, 0x00, 0x5C}, 0, {0x5C}},
    {"setlastmotor: two bytes, no selector", [](OutCells& o) { return setlastmotor(7, o.u8(0), T); },
     {0x6F, 0x03}, 6, {0x6F, 0x00, 0x5C}, 0, {0x5C}},
    {"getmode", [](OutCells& o) { return getmode(1, o.u8(0), o.u8(1), T); },
     {0x72, 0x35}, 6, read(0x01, 0x0A, 0x03), 0, {3, 0x5C}},
    {"getswitchsettings", [](OutCells& o) { return getswitchsettings(1, o.u8(0), o.u8(1), T); },
     {0x72, 0x35}, 6, read(0x01, 0x0A, 0x03), 0, {10, 0x5C}},
    {"getlpbit", [](OutCells& o) { return getlpbit(1, o.u8(0), o.u8(1), T); },
     {0x72, 0x35}, 6, read(0x01, 0x0A, 0x03), 0, {1, 0x5C}},
    {"getmicrosteps", [](OutCells& o) { return getmicrosteps(2, o.u8(0), o.u8(1), T); },
     {0x72, 0x59}, 6, read(0x00, 0x63, 0x04), 0, {4, 0x5C}},
    {"getmicrosteps motor 3 reads motor 0's register", [](OutCells& o) { return getmicrosteps(3, o.u8(0), o.u8(1), T); },
     {0x72, 0x19}, 6, read(0x00, 0x63, 0x04), 0, {4, 0x5C}},
    {"getlastmotor", [](OutCells& o) { return getlastmotor(o.u8(0), o.u8(1), T); },
     {0x72, 0x7F}, 6, read(0x00, 0x00, 0xFE), 0, {2, 0x5C}},

    // EEPROM persistence.
    {"savedrivertabletoeep", [](OutCells&) { return savedrivertabletoeep(0xFF, T); },
     {0x66, 0xFF}, 2, {0x66, 0x00}, 0, {}},
    {"saveparamtoeep failure", [](OutCells&) { return saveparamtoeep(2, T); },
     {0x73, 0x02}, 2, {0x73, 0x80}, ERR_UNABLE_TO_WRITE_TO_EEPROM, {}},
    {"initparamfromeep failure", [](OutCells&) { return initparamfromeep(T); },
     {0x69}, 2, {0x69, 0x01}, ERR_UNABLE_TO_READ_FROM_EEPROM, {}},
    {"initparamtodefault ignores byte 1", [](OutCells&) { return initparamtodefault(T); },
     {0x64}, 2, {0x64, 0x01}, 0, {}},

    // Driver chain, joystick and ADC.
    {"enabledriverchain", [](OutCells& o) { return enabledriverchain(1, 1, 5, o.u8(0), T); },
     {0x65, 0x8D}, 2, {0x65, 0x42}, 0, {0x42}},
    {"enabledriverchain masks", [](OutCells& o) { return enabledriverchain(0xFF, 0xFE, 0x0F, o.u8(0), T); },
     {0x65, 0x87}, 2, {0x65, 0x00}, 0, {0}},
    {"enablejoystick", [](OutCells& o) { return enablejoystick(o.u8(0, 2), T); },
     {0x4A, 0x02}, 2, {0x4A, 0x01}, 0, {1}},
    {"enablejoystick mode above 2 sends 0", [](OutCells& o) { return enablejoystick(o.u8(0, 3), T); },
     {0x4A, 0x00}, 2, {0x4A, 0x02}, 0, {2}},
    {"getadcvalues", [](OutCells& o) { return getadcvalues(o.u16(0), o.u16(1), o.u16(2), T); },
     {0x56}, 8, {0x56, 0x00, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, 0, {0x1234, 0x5678, 0x9ABC}},
    {"setjoysticktolerance", [](OutCells&) { return setjoysticktolerance(0x0102, 0x0304, 0x0506, T); },
     {0x4B, 0x00, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}, 8, {0x4B, 0x00}, 0, {}},
    {"setjoysticktolerance EEPROM failure", [](OutCells&) { return setjoysticktolerance(0, 0, 0, T); },
     {0x4B, 0x00, 0, 0, 0, 0, 0, 0}, 8, {0x4B, 0x01}, ERR_UNABLE_TO_WRITE_TO_EEPROM, {}},
    {"getjoysticktolerance", [](OutCells& o) { return getjoysticktolerance(o.u16(0), o.u16(1), o.u16(2), T); },
     {0x4C}, 8, {0x4C, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00}, 0, {10, 20, 30}},
    {"getjoysticktolerance EEPROM failure gives zeros",
     [](OutCells& o) { return getjoysticktolerance(o.u16(0), o.u16(1), o.u16(2), T); },
     {0x4C}, 8, {0x4C, 0x02, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00}, ERR_UNABLE_TO_WRITE_TO_EEPROM, {0, 0, 0}},
};
// clang-format on

class ExportsTable : public MotionTest, public ::testing::WithParamInterface<ExportCase> {};

// Some rows depend on the order of masking and raising, which must not be swapped. setvmin masks
// to 11 bits first and then raises 0 to 1: 11719 Hz converts to 2048, is masked to 0 and goes out
// as 1. setamax raises first and masks afterwards, so its 2048 goes out as 0. setvmax masks
// without raising: 32767 Hz converts to 5726, or 0x165E, and is sent as 0x65E.
TEST_P(ExportsTable, SendsTheRequestAndDecodesTheReply) {
  const ExportCase& c = GetParam();
  // Has to come before the call, because the conversions use the divisors in the cache at the time
  // they run.
  c.setup();
  // The leading 0 is the transport's own result, so any error a row expects comes from decoding
  // the reply bytes.
  board.queue({0, c.reply, {}});
  // Fresh for this row, so values() reflects just the cells this call asked for.
  OutCells outs;
  // The call is made here; the checks after it look at what the board recorded.
  EXPECT_EQ(c.call(outs), c.result);
  // Exactly one exchange per export. ASSERT is needed because the next line indexes the first
  // record, which does not exist if nothing was sent.
  ASSERT_EQ(board.exchanges.size(), 1u);
  // A reference into the record list is enough, as no further exchange takes place in this test.
  const RecordedExchange& sent = board.exchanges[0];
  // Compares length as well as content, so a missing or surplus trailing byte fails. The length
  // matters: setlastmotor and setswitchsettings share the code 0x6F and send two and three bytes.
  EXPECT_EQ(sent.request, c.request);
  EXPECT_EQ(sent.replyCapacity, c.replyCapacity);
  EXPECT_EQ(sent.timeout, T);
  // The export has to hand over a cleared buffer, so that bytes a short reply does not fill hold
  // zero and not leftovers from the stack.
  EXPECT_TRUE(sent.replyBufferZeroed);
  // Covers the number of outputs as well as their values; a row without out parameters expects an
  // empty list.
  EXPECT_EQ(outs.values(), c.outs);
}

// Prefixes of the index keep names distinct where rows describe the same export, and caseName is
// shared with the other tables of the motion tests.
std::string exportCaseName(const ::testing::TestParamInfo<ExportCase>& param) {
  return caseName(param.index, param.param.name);
}

// A new row in kCases becomes a test of its own without further registration.
INSTANTIATE_TEST_SUITE_P(Motion, ExportsTable, ::testing::ValuesIn(kCases), exportCaseName);

}  // namespace
}  // namespace kav::test
