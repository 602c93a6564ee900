// The tool's pure parts: JSON text, progress, argument numbers, stop positions, advice.
#include <gtest/gtest.h>

#include <string>

#include "arguments.h"
#include "batch_lines.h"
#include "board_session.h"
#include "command_words.h"
#include "failure.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "motor_limits.h"
#include "progress_view.h"
#include "result_names.h"
#include "terminal_text.h"
#include "output.h"

namespace kavcli {
namespace {

// Each byte of a board string becomes the code point of the same number, so any byte value gives
// valid JSON without knowing the board's code page. The exact text is compared first; the parser
// then confirms that the expected text is itself JSON.
TEST(Json, BoardStringsOfAnyCodePageStayValidJson) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nnext\ttab", R"("line\nnext\ttab")"},
      {"\x01", R"("\u0001")"},
      {"\xe9t\xe9", R"("\u00e9t\u00e9")"},  // 8-bit text of the board's code page
      {"\xff", R"("\u00ff")"},
  };
  for (const auto& c : cases) {
    const std::string json = toJson(boardText(c.text.c_str()));
    EXPECT_EQ(json, c.json) << c.text;
    EXPECT_TRUE(Value::accept(json)) << json;
  }
}

// Members come out in the order they were given: sorting by name would put "ok" before "serial"
// and change the expected text.
TEST(Json, KeepsMemberOrderOnOneLine) {
  Value boards = Value::array();
  boards.push_back({{"index", 0}, {"serial", "SIM1"}, {"ok", true}});
  const Value root{{"boards", boards}, {"none", nullptr}, {"ratio", 0.5}};
  EXPECT_EQ(toJson(root),
            R"({"boards":[{"index":0,"serial":"SIM1","ok":true}],"none":null,"ratio":0.5})");
  // The division gives infinity, for which JSON has no number; null keeps the output parseable.
  EXPECT_EQ(toJson(Value(1.0 / 0.0)), "null");
}

TEST(Json, TimestampsAreUtcToTheMillisecond) {
  using namespace std::chrono;
  // 1798115108 s is 20811 whole days plus 44708 s, which is 12:25:08; the remaining 125 ms become
  // the fraction.
  const system_clock::time_point when{milliseconds(1798115108125LL)};
  EXPECT_EQ(utcTimestamp(when), "2026-12-24T12:25:08.125Z");
  // The clock's epoch has no milliseconds, yet the fraction keeps its three digits, so timestamps
  // have the same shape.
  EXPECT_EQ(utcTimestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

// The fraction is the distance covered over the whole distance, both signed, held within 0 to 1.
// From 500 to -500 at 0 that is -500 / -1000 = 0.5. A move of no length counts as complete instead
// of dividing zero by zero.
TEST(Progress, FractionOfTheWayInEitherDirection) {
  struct Case {
    std::int32_t start, target, position;
    double fraction;
  };
  const Case cases[] = {
      {0, 1000, 0, 0.0},
      {0, 1000, 250, 0.25},
      {0, 1000, 1000, 1.0},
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

// The tenth last reported is carried between calls in lastTenth; starting it at -1 lets the very
// first sample, at 0%, give a line.
TEST(Progress, PlainLinesOnlyWhenAnotherTenthIsPassed) {
  int lastTenth = -1;
  std::vector<std::string> lines;
  // Position 50 is still in tenth 0 and 130 still in tenth 1, so neither gives a line, nor does
  // the second 1000. The jump from 450 to 1000 gives one line, not one for each tenth skipped.
  for (const std::int32_t position : {0, 50, 120, 130, 450, 1000, 1000}) {
    MotionSample sample;
    sample.position = position;
    sample.velocity = 300;
    if (auto line = progressLine(0, 0, 1000, sample, lastTenth)) lines.push_back(*line);
  }
  // Fatal on a mismatch, because the indexing below would otherwise read past the end of the
  // vector.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "motor 0:   0%  x 0 of 1000  v 300 Hz");
  // The percentage shown is the tenth reached, not the exact share: 120 of 1000 is 12% but prints
  // as 10%.
  EXPECT_EQ(lines[1], "motor 0:  10%  x 120 of 1000  v 300 Hz");
  EXPECT_EQ(lines[3], "motor 0: 100%  x 1000 of 1000  v 300 Hz");
}

// Half the way fills 5 of the 10 cells. The velocity is printed with its sign and has no effect on
// the bar.
TEST(Progress, BarFillsItsWidthInProportion) {
  MotionSample sample;
  sample.position = 500;
  sample.velocity = -20;
  EXPECT_EQ(progressBar(2, 0, 1000, sample, 10),
            "motor 2 [#####-----]  50%  x 500 of 1000  v -20 Hz");
}

TEST(TerminalText, ReplacesThePreviousBlockInPlace) {
  // Each line erases its own remainder before the newline, so a shorter line leaves no tail of a
  // longer one; the last sequence clears whatever lies below the block.
  EXPECT_EQ(replaceBlock(0, "a\nb\n"), "a\x1b[K\nb\x1b[K\n\x1b[J");
  // With two old lines the cursor first goes up two rows and back to column one. The new block has
  // one line, so the final clear removes the second old one.
  EXPECT_EQ(replaceBlock(2, "c\n"), "\x1b[2A\rc\x1b[K\n\x1b[J");
  EXPECT_EQ(lineCount("a\nb\n"), 2);
}

// Leading zeros are dropped from decimal text while the sign and at least one digit stay: "-007"
// becomes "-7" and "000" becomes "0". Hex and empty text pass unchanged.
TEST(Arguments, DecimalWithLeadingZerosIsNotReadAsOctal) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"010", "10"},    {"-007", "-7"},     {"000", "0"}, {"0", "0"},
                        {"0x10", "0x10"}, {"-0X1f", "-0X1f"}, {"12", "12"}, {"", ""}};
  for (const auto& c : cases) {
    // The callable rewrites its argument in place, so it gets a copy and the case keeps its input
    // for the failure message.
    std::string text = c.in;
    decimalOrHex()(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// The whole text must be a number: trailing letters, a leading space or a bare "0x" give no value.
// Both bounds are inclusive, so 8388607 passes and 8388608 does not, and a number too large for
// long long is refused, not wrapped.
TEST(Arguments, NumbersInDecimalOrHexWithinTheirRange) {
  struct Case {
    std::string text;
    std::optional<long long> value;
  };
  const Case cases[] = {{"4000", 4000},
                        {"-200", -200},
                        {"0x10", 16},
                        {"010", 10},
                        {"+5", 5},
                        {"8388607", 8388607},
                        {"8388608", std::nullopt},
                        {"", std::nullopt},
                        {"12a", std::nullopt},
                        {"0x", std::nullopt},
                        {" 1", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(parseInteger(c.text, KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX), c.value) << c.text;
}

TEST(Arguments, MotorValuePairsInEitherForm) {
  const auto single = parseMotorValues({"1", "-200"}, KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].motor, 1);
  EXPECT_EQ(single[0].value, -200);
  const auto several =
      parseMotorValues({"0:4000", "2:0x10", "1:-200"}, KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX);
  ASSERT_EQ(several.size(), 3u);
  // The pairs keep the order in which they were given, not the order of motor numbers.
  EXPECT_EQ(several[1].motor, 2);
  EXPECT_EQ(several[1].value, 16);
  EXPECT_EQ(parseMotorValues({"2:7"}, KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX).at(0).value, 7);

  struct Bad {
    std::vector<std::string> words;
    std::string message;
  };
  const Bad bad[] = {{{"3", "10"}, "the motor is 0, 1 or 2, not '3'"},
                     {{"0:1", "0:2"}, "motor 0 is named twice"},
                     {{"0:1", "5"}, "give MOTOR VALUE, or MOTOR:VALUE"},
                     {{"0:ten"}, "not 'ten'"},
                     {{"0", "9000000"}, "from -8388608 to 8388607"}};
  for (const auto& b : bad) {
    try {
      parseMotorValues(b.words, KAVRILO_POSITION_MIN, KAVRILO_POSITION_MAX);
      // Reached only if nothing was thrown; without it, an accepted bad input would pass
      // unnoticed.
      ADD_FAILURE() << b.words[0];
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.exitCode(), kExitUsage);
      EXPECT_NE(std::string(failure.what()).find(b.message), std::string::npos) << failure.what();
    }
  }
  // "all" expands to the three motors in ascending order, whereas named motors keep the order
  // given and may not repeat.
  EXPECT_EQ(parseMotors({"all"}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(parseMotors({"2", "0"}), (std::vector<int>{2, 0}));
  EXPECT_THROW(parseMotors({"1", "1"}), Failure);
}

// A line without words gives an empty list, while an unclosed quote gives no list at all, so a
// caller can tell a blank line from a faulty one. A leading "kavrilo" is dropped, and # starts a
// comment only at the beginning of a word.
TEST(BatchLines, SplitIntoWordsLikeAShell) {
  struct Case {
    std::string line;
    std::optional<std::vector<std::string>> words;
  };
  const Case cases[] = {
      {"move 0 4000", std::vector<std::string>{"move", "0", "4000"}},
      {"  kavrilo  status\t--json ", std::vector<std::string>{"status", "--json"}},
      {"i2c write 0x50 0 # the address byte",
       std::vector<std::string>{"i2c", "write", "0x50", "0"}},
      {"# a comment", std::vector<std::string>{}},
      {"", std::vector<std::string>{}},
      {"move --plot 'my chart.png' 0 1",
       std::vector<std::string>{"move", "--plot", "my chart.png", "0", "1"}},
      {"list a#b", std::vector<std::string>{"list", "a#b"}},
      {"move \"0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commandWords(c.line), c.words) << c.line;
}

// Every code the library or its helpers return has a name: the sweep over the whole code space
// asks kavrilo_strerror(), which has a text for each of them, which codes exist.
TEST(ResultNames, EveryCodeTheToolCanMeetHasItsName) {
  // This code lies above the range swept below, and its text serves as the mark of a code that
  // does not exist.
  const std::string unknownText = kavrilo_strerror(0x7FFFFFF);
  int named = 0;
  for (std::int32_t code = 0; code <= 0xFFFFF; ++code) {
    const std::string name = resultName(code);
    const bool known = kavrilo_strerror(code) != unknownText;
    // Checks both directions: a known code without a name fails, and so does a name for an unknown
    // code.
    EXPECT_EQ(name != "UNKNOWN ERROR CODE", known) << std::hex << code << " " << name;
    if (!known) continue;
    ++named;
    // The part above the low 16 bits tells the groups apart: 0x80002 >> 16 is 8, a helper code.
    const char* prefix = code == 0 ? "SUCCESS" : (code >> 16) == 8 ? "KAVRILO_ERR_" : "ERR_";
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << std::hex << code << " " << name;
  }
  EXPECT_EQ(named, 57 + 4);  // the contract's SUCCESS and 56 failures, the helpers' four
  EXPECT_STREQ(resultName(KAVRILO_ERR_WAIT_TIMEOUT), "KAVRILO_ERR_WAIT_TIMEOUT");
  EXPECT_STREQ(resultName(ERR_USB_READ_TIMEOUT), "ERR_USB_READ_TIMEOUT");
  EXPECT_STREQ(resultName(-1), "UNKNOWN ERROR CODE");
  EXPECT_EQ(describeResult(KAVRILO_ERR_OUT_OF_RANGE), "KAVRILO_ERR_OUT_OF_RANGE (0x80002)");
}

// What a batch reader makes of a file: its lines, whatever the pieces it came in; a line too
// long, a NUL byte or a batch too large refused with the number of the line at fault.
TEST(BatchLines, LinesWithinBoundsWhateverThePieces) {
  BatchLines reader("jobs");
  // The pieces break inside a number, between two newlines and after a word. The last line has no
  // newline and is delivered by finish(), and the empty line stays in the list.
  for (const char* piece : {"move 0 1", "00\nstatus\n", "\nwait", " 0"}) reader.add(piece);
  EXPECT_EQ(reader.finish(), (std::vector<std::string>{"move 0 100", "status", "", "wait 0"}));

  // Gives the refusal's message, or an empty string if every piece was taken. finish() is not
  // called, so a refusal here comes from add() itself.
  const auto refusal = [](const std::vector<std::string>& pieces) -> std::string {
    BatchLines lines("jobs");
    try {
      for (const auto& piece : pieces) lines.add(piece);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.exitCode(), kExitUsage);
      return failure.what();
    }
    return "";
  };
  const std::string full(kMaxBatchLineBytes, 'x');
  EXPECT_EQ(refusal({"status\n", full, "\n"}), "");  // exactly 1 MiB is a line
  // One byte over the limit is refused before any newline arrives, and the line is numbered 2
  // because "status" was the first.
  EXPECT_EQ(
      refusal({"status\n", full, "y"}),
      "jobs:2: the line is longer than 1 MiB (1048576 bytes): 'run' takes one command a line");
  // The NUL needs a string built with an explicit length; a plain "\0" literal would convert to an
  // empty string.
  EXPECT_EQ(refusal({"a\nb\nc", std::string(1, '\0')}),
            "jobs:3: the line holds a NUL byte: 'run' takes a text file of commands, one a line");
  // Each piece is 1048575 characters plus a newline, exactly 1 MiB. 64 of them fill the 64 MiB
  // allowed, so the 65th line is the one refused.
  std::vector<std::string> many(kMaxBatchBytes / full.size() + 1, full.substr(1) + "\n");
  EXPECT_EQ(refusal(many).rfind("jobs:65: the batch is larger than 64 MiB", 0), 0u);
}

// The result is the power of two: 16 microsteps give 4. Zero, negative counts, counts between
// powers and those above 128 give -1.
TEST(Microsteps, CountsArePowersOfTwoUpTo128) {
  EXPECT_EQ(microstepExponent(1), 0);
  EXPECT_EQ(microstepExponent(16), 4);
  EXPECT_EQ(microstepExponent(128), 7);
  for (const int bad : {0, 3, 24, 256, -16}) EXPECT_EQ(microstepExponent(bad), -1) << bad;
}

// The message numbers the boards from 0 in list order, giving the user a value for either option.
TEST(BoardChoice, SeveralBoardsAndNoChoiceListsThem) {
  EXPECT_EQ(ambiguousChoice({"SIM0001", "SIM0002"}),
            "2 boards are attached and none was chosen: give --serial S or --index N (or set "
            "KAVRILO_SERIAL); the boards: 0 SIM0001, 1 SIM0002");
}

}  // namespace
}  // namespace kavcli
