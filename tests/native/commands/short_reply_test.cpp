// Every board command that decodes reply bytes, against replies that stop short of them: a reply
// that echoes the command but lacks a byte the command decodes does not answer it. The command
// gives its unanswered code with its out values at their failure values, exactly as for a wrong
// echo; the same reply with every decoded byte present is decoded.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>

#include "kavrilo.h"
#include "library/lifecycle.h"
#include "out_cells.h"
#include "scripted_transfer.h"
#include "test_values.h"

namespace kav::test {
namespace {

constexpr std::uint32_t T = 250;

struct ShortReplyCase {
  const char* name;
  std::function<std::int32_t(OutCells&)> call;
  Bytes reply;                  // the shortest reply that carries every byte the command decodes
  std::int32_t answeredCode;    // what that reply gives
  std::int32_t unansweredCode;  // what every shorter one gives
  std::vector<std::int64_t> failureOuts;  // the out values after a shorter one, in parameter order
};

void PrintTo(const ShortReplyCase& c, std::ostream* out) { *out << c.name; }

std::uint8_t readBuffer[1024];

// A reply of 'r' with the TMC428 status and a datum.
Bytes registerRead() { return {0x72, 0x00, 0x5C, 0x12, 0x34, 0x56}; }

// clang-format off
const ShortReplyCase kCases[] = {
    // TMC428 register access and the commands built on it.
    {"sendtmc428", [](OutCells& o) { return sendtmc428(0, 0x00, 1, 2, 3, o.u8(0), T); },
     {0x77, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"readtmc428", [](OutCells& o) { return readtmc428(0, 0x00, o.u8(0), o.u8(1), o.u8(2), o.u8(3), T); },
     registerRead(), SUCCESS, ERR_UNKNOWN_RESULT, {0, 0, 0, 0}},
    {"setvmax", [](OutCells& o) { return setvmax(1, 1000, o.u8(0), T); },
     {0x77, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"getxactual", [](OutCells& o) { return getxactual(0, o.u8(0), o.i32(1), T); },
     registerRead(), SUCCESS, ERR_UNKNOWN_RESULT, {0, 0}},
    {"getsmgp", [](OutCells& o) {
       return getsmgp(o.u8(0), o.u8(1), o.u8(2), o.u8(3), o.u8(4), o.u8(5), o.u8(6), o.u8(7), o.u8(8), o.u8(9),
                      o.u8(10), o.u8(11), T);
     },
     registerRead(), SUCCESS, ERR_UNKNOWN_RESULT, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"setamax", [](OutCells& o) { return setamax(0, 1000, o.u8(0), T); },
     {0x61, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"setxyztarget", [](OutCells& o) { return setxyztarget(7, 1, 2, 3, o.u8(0), T); },
     {0x80, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"getxvactual",
     [](OutCells& o) { return getxvactual(o.i32(0), o.i32(1), o.i32(2), o.i16(3), o.i16(4), o.i16(5), o.u8(6), T); },
     concat({0x6C, 0x5C}, Bytes(18, 0x01)), SUCCESS, ERR_UNKNOWN_RESULT, {0, 0, 0, 0, 0, 0, 0}},
    // Positions and homing.
    {"initposition", [](OutCells& o) { return initposition(0, 5, o.u8(0), T); },
     {0x70, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"saveposition", [](OutCells&) { return saveposition(0, T); }, {0x71, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {}},
    {"restoreposition", [](OutCells&) { return restoreposition(0, T); },
     {0x74, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {}},
    {"gethomingstate", [](OutCells& o) { return gethomingstate(o.u8(0), o.u8(1), o.u8(2), T); },
     {0x6A, 0x01, 0x02, 0x03}, SUCCESS, ERR_UNKNOWN_RESULT, {0xFF, 0xFF, 0xFF}},
    // Board configuration.
    {"setmode", [](OutCells& o) { return setmode(0, 1, o.u8(0), T); },
     {0x6D, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"setmicrosteps", [](OutCells& o) { return setmicrosteps(0, 1, o.u8(0), T); },
     {0x6E, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"setswitchsettings", [](OutCells& o) { return setswitchsettings(0, 1, o.u8(0), T); },
     {0x6F, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"setlastmotor", [](OutCells& o) { return setlastmotor(2, o.u8(0), T); },
     {0x6F, 0x00, 0x5C}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    // EEPROM persistence: the outcome byte is decoded.
    {"savedrivertabletoeep", [](OutCells&) { return savedrivertabletoeep(1, T); },
     {0x66, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {}},
    {"saveparamtoeep", [](OutCells&) { return saveparamtoeep(0, T); }, {0x73, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {}},
    {"initparamfromeep", [](OutCells&) { return initparamfromeep(T); }, {0x69, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {}},
    // Driver chain, joystick and ADC.
    {"enabledriverchain", [](OutCells& o) { return enabledriverchain(1, 0, 1, o.u8(0), T); },
     {0x65, 0x42}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"enablejoystick", [](OutCells& o) { return enablejoystick(o.u8(0, 1), T); },
     {0x4A, 0x01}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"getadcvalues", [](OutCells& o) { return getadcvalues(o.u16(0), o.u16(1), o.u16(2), T); },
     {0x56, 0x00, 1, 2, 3, 4, 5, 6}, SUCCESS, ERR_UNKNOWN_RESULT, {0, 0, 0}},
    {"setjoysticktolerance", [](OutCells&) { return setjoysticktolerance(1, 2, 3, T); },
     {0x4B, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {}},
    {"getjoysticktolerance", [](OutCells& o) { return getjoysticktolerance(o.u16(0), o.u16(1), o.u16(2), T); },
     {0x4C, 0x00, 1, 0, 2, 0, 3, 0}, SUCCESS, ERR_UNKNOWN_RESULT, {0, 0, 0}},
    // I2C transactions: the status word, the count and the data the count announces.
    {"writei2c", [](OutCells& o) { static const std::uint8_t d[] = {7}; return writei2c(0xA0, d, 1, o.u16(0), T); },
     {0x57, 0x00, 0x03, 0x09}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"readi2c", [](OutCells& o) { return readi2c(0xA0, readBuffer, o.u16(0, 2), o.u16(1), T); },
     {0x52, 0x00, 0x03, 0x0D, 0x02, 0x00, 0x11, 0x22}, SUCCESS, ERR_UNKNOWN_RESULT, {0, 0}},
    {"readi2c rejected on the bus: no data decoded",
     [](OutCells& o) { return readi2c(0xA0, readBuffer, o.u16(0, 2), o.u16(1), T); },
     {0x52, 0x00, 0x06, 0x03, 0x00, 0x00}, ERR_RDI2C_FAILED, ERR_UNKNOWN_RESULT, {0, 0}},
    {"wrdi2c", [](OutCells& o) {
       static const std::uint8_t d[] = {0};
       return wrdi2c(0xA0, d, 1, readBuffer, o.u16(0, 1), o.u16(1), T);
     },
     {0x08, 0x00, 0x03, 0x0D, 0x01, 0x00, 0x33}, SUCCESS, ERR_UNKNOWN_RESULT, {0, 0}},
    {"scani2c", [](OutCells& o) { return scani2c(readBuffer, o.u8(0), T); },
     {0x53, 0x02, 0xA0, 0xD0}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
    {"chkslvaddr: its own unanswered code", [](OutCells& o) { return chkslvaddr(0xA0, o.u8(0), T); },
     {0x54, 0xA0, 0x01}, SUCCESS, ERR_CHK_SLAVE_ADDR, {0}},
    // I2C clock.
    {"getsclhilo", [](OutCells& o) { return getsclhilo(o.u16(0), o.u16(1), T); },
     {0x44, 0x00, 0x4B, 0x00, 0x4B, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {0, 0}},
    {"getscl", [](OutCells& o) { return getscl(o.u32(0), T); },
     {0x44, 0x00, 0x4B, 0x00, 0x4B, 0x00}, SUCCESS, ERR_UNKNOWN_RESULT, {0}},
};
// clang-format on

class ShortReplies : public ::testing::TestWithParam<ShortReplyCase> {
 protected:
  void SetUp() override { motion::onLibraryLoad(); }
  void TearDown() override { motion::onLibraryLoad(); }
  ScriptedTransfer board;
};

TEST_P(ShortReplies, AReplyLackingADecodedByteDoesNotAnswer) {
  const ShortReplyCase& c = GetParam();
  {
    board.answer = {0, c.reply, {}};
    OutCells outs;
    EXPECT_EQ(c.call(outs), c.answeredCode) << "the whole reply";
  }
  // Every cut of the reply down to the echo alone.
  for (std::size_t length = c.reply.size() - 1; length >= 1; --length) {
    SCOPED_TRACE("reply cut to " + std::to_string(length) + " bytes");
    board.answer = {
        0, Bytes(c.reply.begin(), c.reply.begin() + static_cast<std::ptrdiff_t>(length)), {}};
    OutCells outs;
    EXPECT_EQ(c.call(outs), c.unansweredCode);
    EXPECT_EQ(outs.values(), c.failureOuts);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, ShortReplies, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShortReplyCase>& param) {
                           return caseName(param.index, param.param.name);
                         });

}  // namespace
}  // namespace kav::test
