// The ways an exchange can fail, once per command shape: a transport code (or a board refusal,
// which the transport maps) leaves the out parameters alone, except that getters clear their
// values; a reply that does not answer gives ERR_UNKNOWN_RESULT with the failure values.
#include <gtest/gtest.h>

#include <functional>

#include "kavrilo.h"
#include "out_cells.h"
#include "motion_test.h"

namespace kav::test {
namespace {

// Passed to the calls but not compared here; this table looks at results and out values.
constexpr std::uint32_t T = 77;
// The value of a cell that the export did not write. It lets a row tell an output left alone from
// one cleared to 0.
constexpr std::int64_t U = kUntouched;

// One representative export per command shape, with the out values for the two kinds of failure.
// The kinds differ: after a transport code readtmc428 leaves all four cells alone, while after a
// reply that does not answer it sets them to 0.
struct Shape {
  const char* name;
  std::function<std::int32_t(OutCells&)> call;
  Bytes answer;                              // a reply that answers, for the nothing-accepted path
  // Getters clear their values before the outcome is known but leave the status, so getmode gives
  // 0 for the mode and U for the status. The joystick row is 0 because a mode above 2 is replaced
  // in the caller's variable even when the exchange fails.
  std::vector<std::int64_t> afterTransport;  // out values after a transport code
  // Zero for nearly all outputs; gethomingstate reports 0xFF in its three cells instead, so a
  // failure cannot be taken for a state of 0.
  std::vector<std::int64_t> afterUnanswered;
};

// clang-format off
const Shape kShapes[] = {
    {"register write", [](OutCells& o) { return setvmax(1, 100, o.u8(0), T); }, {0x77, 0, 1}, {U}, {0}},
    {"register read", [](OutCells& o) { return readtmc428(0, 0, o.u8(0), o.u8(1), o.u8(2), o.u8(3), T); },
     {0x72, 0, 1, 2, 3, 4}, {U, U, U, U}, {0, 0, 0, 0}},
    {"register getter", [](OutCells& o) { return getcoilcurrent(2, o.u8(0), o.u8(1), o.u8(2), o.u8(3), o.u16(4), T); },
     {0x72, 0, 1, 2, 3, 4}, {U, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"single-field getter", [](OutCells& o) { return getmode(1, o.u8(0), o.u8(1), T); },
     {0x72, 0, 1, 2, 3, 4}, {0, U}, {0, 0}},
    {"global getter", [](OutCells& o) {
       // The status in cell 0 stays untouched after a transport code while the eleven fields are
       // cleared; an unanswered exchange clears all twelve.
       return getsmgp(o.u8(0), o.u8(1), o.u8(2), o.u8(3), o.u8(4), o.u8(5), o.u8(6), o.u8(7), o.u8(8), o.u8(9),
                      o.u8(10), o.u8(11), T);
     },
     {0x72, 0, 1, 2, 3, 4}, {U, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::vector<std::int64_t>(12, 0)},
    {"acceleration 'a'", [](OutCells& o) { return setamax(0, 1000, o.u8(0), T); }, {0x61, 0, 1}, {U}, {0}},
    {"three targets 0x80", [](OutCells& o) { return setxyztarget(7, 1, 2, 3, o.u8(0), T); }, {0x80, 0, 1}, {U}, {0}},
    {"actual positions 'l'",
     [](OutCells& o) { return getxvactual(o.i32(0), o.i32(1), o.i32(2), o.i16(3), o.i16(4), o.i16(5), o.u8(6), T); },
     Bytes(20, 0x6C), {U, U, U, U, U, U, U}, {0, 0, 0, 0, 0, 0, 0}},
    {"board command with status", [](OutCells& o) { return initposition(0, 5, o.u8(0), T); }, {0x70, 0, 1}, {U}, {0}},
    {"EEPROM command", [](OutCells&) { return saveparamtoeep(1, T); }, {0x73, 0}, {}, {}},
    {"homing state", [](OutCells& o) { return gethomingstate(o.u8(0), o.u8(1), o.u8(2), T); },
     {0x6A, 1, 2, 3}, {U, U, U}, {0xFF, 0xFF, 0xFF}},
    {"joystick mode above 2", [](OutCells& o) { return enablejoystick(o.u8(0, 9), T); }, {0x4A, 1}, {0}, {0}},
    {"three values", [](OutCells& o) { return getjoysticktolerance(o.u16(0), o.u16(1), o.u16(2), T); },
     {0x4C, 0, 1, 0, 2, 0, 3, 0}, {U, U, U}, {0, 0, 0}},
};
// clang-format on

class FailurePaths : public MotionTest, public ::testing::WithParamInterface<Shape> {
 protected:
  // Queues one reply, makes one call and compares. The cells are new each time, so a test that
  // loops over several codes does not see values left by the previous round.
  void expectOutcome(ScriptedReply reply, std::int32_t result,
                     const std::vector<std::int64_t>& outs) {
    board.queue(std::move(reply));
    OutCells cells;
    EXPECT_EQ(GetParam().call(cells), result);
    EXPECT_EQ(cells.values(), outs);
  }
};

TEST_P(FailurePaths, TransportCodesAndBoardRefusalsPassThrough) {
  // The code must come back unchanged and not be folded into ERR_UNKNOWN_RESULT, whichever layer
  // it came from.
  for (std::int32_t code :
       {ERR_USB_READ_TIMEOUT, ERR_INVALID_WR_HANDLE, ERR_HOMING_IN_PROCESS, ERR_JOYSTICK_MODE})
    expectOutcome({code, {}, {}}, code, GetParam().afterTransport);
}

TEST_P(FailurePaths, NothingAccepted) {
  // The reply bytes would be a valid answer; the accepted count of 0 alone makes the exchange
  // fail.
  expectOutcome({0, GetParam().answer, 0u}, ERR_UNKNOWN_RESULT, GetParam().afterUnanswered);
}

TEST_P(FailurePaths, EmptyReply) {
  // The transport reports success but delivers no bytes, so there is no echo to match.
  expectOutcome({0, {}, {}}, ERR_UNKNOWN_RESULT, GetParam().afterUnanswered);
}

TEST_P(FailurePaths, WrongEcho) {
  Bytes other = GetParam().answer;
  // Flipping bit 0 guarantees a different code, for example 0x77 becomes 0x76, while the rest of
  // the answer and its length stay valid. It needs a non-empty answer in the row.
  other[0] = static_cast<std::uint8_t>(other[0] ^ 0x01);
  expectOutcome({0, other, {}}, ERR_UNKNOWN_RESULT, GetParam().afterUnanswered);
}

// Shape names contain spaces and quotes, which gtest does not allow in test names, so the text
// goes through caseName.
std::string shapeName(const ::testing::TestParamInfo<Shape>& param) {
  return caseName(param.index, param.param.name);
}

// Each shape runs through all four failure tests, so a new row needs both out value lists filled
// in.
INSTANTIATE_TEST_SUITE_P(Motion, FailurePaths, ::testing::ValuesIn(kShapes), shapeName);

}  // namespace
}  // namespace kav::test
