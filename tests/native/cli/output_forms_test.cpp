// The tool's pure parts: JSON text, progress, argument numbers, stop positions, advice.
#include <gtest/gtest.h>

#include <string>

#include "arguments.h"
#include "kavrilo.h"
#include "motor_limits.h"
#include "progress_view.h"
#include "result_hints.h"
#include "terminal_text.h"
#include "value.h"

namespace kavcli {
namespace {

TEST(Json, EscapesTextSoThatAnyBoardStringStaysValid) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nnext\ttab", R"("line\nnext\ttab")"},
      {std::string("\x01\x7f", 2), R"("\u0001\u007f")"},
      {"\xe9t\xe9", R"("\u00e9t\u00e9")"},  // 8-bit text of the board's code page
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(Value(c.text)), c.json) << c.text;
}

TEST(Json, KeepsMemberOrderAndNestsListsAndObjects) {
  Value boards = Value::list();
  boards.push(Value::object({{"index", 0}, {"serial", "SIM1"}, {"ok", true}}));
  const Value root = Value::object({{"boards", boards}, {"none", Value()}, {"ratio", 0.5}});
  EXPECT_EQ(toJson(root), R"({"boards":[{"index":0,"serial":"SIM1","ok":true}],"none":null,"ratio":0.5})");
  EXPECT_EQ(root["boards"].items()[0]["serial"].text(), "SIM1");
  EXPECT_EQ(root["missing"].kind(), Value::Kind::Null);
  EXPECT_EQ(toJson(Value(1.0 / 0.0)), "null");
}

TEST(Progress, FractionOfTheWayInEitherDirection) {
  struct Case {
    std::int32_t start, target, position;
    double fraction;
  };
  const Case cases[] = {
      {0, 1000, 0, 0.0},   {0, 1000, 250, 0.25}, {0, 1000, 1000, 1.0},
      {0, 1000, 1200, 1.0},  // overshoot
      {0, 1000, -50, 0.0},   // moving away first
      {500, -500, 0, 0.5},   // downward
      {7, 7, 7, 1.0},        // already there
      {-8388608, 8388607, 0, 8388608.0 / 16777215.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(moveFraction(c.start, c.target, c.position), c.fraction)
        << c.start << " -> " << c.target << " at " << c.position;
}

TEST(Progress, PlainLinesOnlyWhenAnotherTenthIsPassed) {
  int lastTenth = -1;
  std::vector<std::string> lines;
  for (const std::int32_t position : {0, 50, 120, 130, 450, 1000, 1000}) {
    MotionSample sample;
    sample.position = position;
    sample.velocity = 300;
    if (auto line = progressLine(0, 0, 1000, sample, lastTenth)) lines.push_back(*line);
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "motor 0:   0%  x 0 of 1000  v 300 Hz");
  EXPECT_EQ(lines[1], "motor 0:  10%  x 120 of 1000  v 300 Hz");
  EXPECT_EQ(lines[3], "motor 0: 100%  x 1000 of 1000  v 300 Hz");
}

TEST(Progress, BarFillsItsWidthInProportion) {
  MotionSample sample;
  sample.position = 500;
  sample.velocity = -20;
  EXPECT_EQ(progressBar(2, 0, 1000, sample, 10),
            "motor 2 [#####-----]  50%  x 500 of 1000  v -20 Hz");
}

TEST(TerminalText, ReplacesThePreviousBlockInPlace) {
  EXPECT_EQ(replaceBlock(0, "a\nb\n"), "a\x1b[K\nb\x1b[K\n\x1b[J");
  EXPECT_EQ(replaceBlock(2, "c\n"), "\x1b[2A\rc\x1b[K\n\x1b[J");
  EXPECT_EQ(lineCount("a\nb\n"), 2);
}

TEST(Arguments, DecimalWithLeadingZerosIsNotReadAsOctal) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"010", "10"}, {"-007", "-7"}, {"000", "0"},   {"0", "0"},
                        {"0x10", "0x10"}, {"-0X1f", "-0X1f"}, {"12", "12"}, {"", ""}};
  for (const auto& c : cases) {
    std::string text = c.in;
    decimalOrHex()(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(StopPosition, RestsAtTheBrakingDistanceAhead) {
  struct Case {
    std::int32_t position;
    std::int16_t velocity;
    std::uint16_t acceleration;
    std::int32_t rest;
  };
  const Case cases[] = {
      {1000, 2000, 4000, 1500},      // v^2 / 2a = 500
      {1000, -2000, 4000, 500},      // moving down
      {1000, 0, 4000, 1000},         // standing
      {1000, 2000, 0, 1000},         // no acceleration known: stop where it is
      {8388000, 30000, 1, 8388607},  // within the 24-bit range
  };
  for (const auto& c : cases)
    EXPECT_EQ(stopPosition(c.position, c.velocity, c.acceleration), c.rest) << c.velocity;
}

TEST(Limits, VelocityAndAccelerationFitTheirElevenBitRegisters) {
  const MotorLimits defaults = limitsAt(5, 5);  // 12 MHz clock
  EXPECT_EQ(defaults.maxVelocityHz, 11713);
  EXPECT_EQ(defaults.maxAccelerationHzPerS, 65535);  // the 16-bit argument is the limit
  EXPECT_EQ(limitsAt(7, 5).maxVelocityHz, 2928);
}

TEST(Advice, ByCodeAndForEveryLostConnection) {
  EXPECT_NE(resultHint(ERR_NO_DEVICES_ATTACHED).find("kavrilo-sim"), std::string::npos);
  EXPECT_NE(resultHint(ERR_JOYSTICK_MODE).find("joystick mode 0"), std::string::npos);
  for (const std::int32_t lost : {ERR_DEVICE_NOT_CONNECTED, ERR_INVALID_WR_HANDLE, ERR_USB_WRITE, ERR_USB_READ_TIMEOUT,
                                  ERR_RD_TH_NOT_ACTIVE})
    EXPECT_NE(resultHint(lost).find("stopped answering"), std::string::npos) << lost;
  EXPECT_EQ(resultHint(0x12345), "");
}

}  // namespace
}  // namespace kavcli
