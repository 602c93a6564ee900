// Reading a stage profile: what a good file gives, and the line and field of every fault.
#include "stage_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace kavcli {
namespace {

constexpr const char* kFocus = R"([[axis]]
name = "focus"
board = "SIM0001"
motor = 0
unit = "mm"
steps_per_unit = 3200
offset = 1.5
sign = -1
limits = [-5.0, 40]
velocity = 2.0
acceleration = 10
homing = { direction = "left", velocity = 0.5, back_off = 0.2 }
currents = { agtat = 7, aleat = 5, v0 = 2 }
)";

TEST(StageProfile, AGoodFileGivesItsAxes) {
  const StageProfile profile = parseStageProfile(kFocus, "stages.toml");
  ASSERT_TRUE(profile.issues.empty()) << describeIssue(profile, profile.issues[0]);
  const AxisProfile* focus = profile.find("focus");
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->board, "SIM0001");
  EXPECT_EQ(focus->motor, 0);
  EXPECT_EQ(focus->unit, "mm");
  EXPECT_EQ(focus->scale.stepsPerUnit, 3200.0);
  EXPECT_EQ(focus->scale.offset, 1.5);
  EXPECT_EQ(focus->scale.sign, -1);
  ASSERT_TRUE(focus->limits.has_value());
  EXPECT_EQ(focus->limits->lower, -5.0);
  EXPECT_EQ(focus->limits->upper, 40.0);  // an integer is a number too
  EXPECT_EQ(focus->velocity, 2.0);
  EXPECT_EQ(focus->acceleration, 10.0);
  EXPECT_EQ(focus->homing.direction, "left");
  EXPECT_EQ(focus->homing.backOff, 0.2);
  EXPECT_EQ(focus->currents.aleat, 5);
  EXPECT_EQ(profile.find("other"), nullptr);
}

// One fault in an otherwise good axis: the line, the field and a word of the message.
struct Fault {
  const char* replace;  // a line of kFocus
  const char* with;
  int line;
  const char* field;
  const char* says;
};

// clang-format off
const Fault kFaults[] = {
  {"steps_per_unit = 3200", "steps_per_unit = 0",      6,  "axis[0].steps_per_unit", "above 0"},
  {"steps_per_unit = 3200", "steps_per_unit = -3200",  6,  "axis[0].steps_per_unit", "above 0"},
  {"steps_per_unit = 3200", "steps_per_unit = nan",    6,  "axis[0].steps_per_unit", "finite"},
  {"steps_per_unit = 3200", "steps_per_unit = \"3200\"", 6, "axis[0].steps_per_unit", "wants a number"},
  {"steps_per_unit = 3200", "",                        1,  "axis[0].steps_per_unit", "missing"},
  {"offset = 1.5",          "offset = inf",            7,  "axis[0].offset",         "finite"},
  {"sign = -1",             "sign = 2",                8,  "axis[0].sign",           "-1 to 1"},
  {"sign = -1",             "sign = 0",                8,  "axis[0].sign",           "1 or -1"},
  {"limits = [-5.0, 40]",   "limits = [40, -5.0]",     9,  "axis[0].limits",         "below the upper"},
  {"limits = [-5.0, 40]",   "limits = [-5.0]",         9,  "axis[0].limits",         "two numbers"},
  {"limits = [-5.0, 40]",   "limits = [0, 3000]",      9,  "axis[0].limits",         "8388607"},
  {"velocity = 2.0",        "velocity = 4.0",          10, "axis[0].velocity",       "11713 Hz"},
  {"velocity = 2.0",        "velocity = -inf",         10, "axis[0].velocity",       "finite"},
  {"acceleration = 10",     "acceleration = 30",       11, "axis[0].acceleration",   "65484 Hz/s"},
  {"unit = \"mm\"",         "unit = \"inch\"",         5,  "axis[0].unit",           "'inch'"},
  {"motor = 0",             "motor = 3",               4,  "axis[0].motor",          "0 to 2"},
  {"name = \"focus\"",      "name = \"1\"",            2,  "axis[0].name",           "motor number"},
  {"name = \"focus\"",      "name = \"x:y\"",          2,  "axis[0].name",           "letters"},
  {"board = \"SIM0001\"",   "board = \"\"",            3,  "axis[0].board",          "serial"},
  {"sign = -1",             "sign = -1\ncolour = 1",   9,  "axis[0].colour",         "unknown key"},
  {"back_off = 0.2",        "back_off = -1",           12, "axis[0].homing.back_off", "0 or more"},
  {"v0 = 2",                "v0 = 8",                  13, "axis[0].currents.v0",    "0 to 7"},
};
// clang-format on

TEST(StageProfile, EveryFaultIsNamedByLineAndField) {
  for (const Fault& fault : kFaults) {
    std::string text = kFocus;
    const auto at = text.find(fault.replace);
    ASSERT_NE(at, std::string::npos) << fault.replace;
    text.replace(at, std::string(fault.replace).size(), fault.with);
    const StageProfile profile = parseStageProfile(text, "stages.toml");
    SCOPED_TRACE(fault.with);
    ASSERT_EQ(profile.issues.size(), 1u);
    const ProfileIssue& issue = profile.issues[0];
    EXPECT_EQ(issue.line, fault.line);
    EXPECT_EQ(issue.field, fault.field);
    EXPECT_NE(issue.message.find(fault.says), std::string::npos) << issue.message;
  }
}

TEST(StageProfile, FaultsAcrossAxesAndFiles) {
  const std::string twice = std::string(kFocus) + "\n" + kFocus;
  const StageProfile profile = parseStageProfile(twice, "stages.toml");
  ASSERT_EQ(profile.issues.size(), 2u);
  EXPECT_EQ(profile.issues[0].field, "axis[1].name");
  EXPECT_NE(profile.issues[0].message.find("line 1"), std::string::npos);
  EXPECT_EQ(profile.issues[1].field, "axis[1].motor");
  EXPECT_EQ(describeIssue(profile, profile.issues[0]).rfind("stages.toml:15: axis[1].name: ", 0),
            0u);

  const auto broken = parseStageProfile("[[axis]\nname = 1", "broken.toml");
  ASSERT_EQ(broken.issues.size(), 1u);
  EXPECT_EQ(broken.issues[0].line, 1);
  EXPECT_FALSE(parseStageProfile("", "empty.toml").issues.empty());
  EXPECT_EQ(parseStageProfile("units = 1", "x.toml").issues.front().field, "units");
  EXPECT_EQ(loadStageProfile("/").issues.front().message, "is not a file");
  EXPECT_EQ(loadStageProfile("/nonexistent/stages.toml").issues.front().message, "does not exist");
}

}  // namespace
}  // namespace kavcli
