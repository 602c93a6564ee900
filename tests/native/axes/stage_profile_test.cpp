// Reading a stage profile: what a good file gives, and the line and field of every fault.
#include "stage_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavcli {
namespace {

// Parses one good profile, then damaged variants of it, and compares the issues reported with
// those expected. The good text is loaded once, before the tests run, and each test works on its
// own copy or parse of it. The fault table comes from a second file, whose rows each swap one
// piece of the good text and state the resulting line, field and message word. A file that cannot
// be opened reads as empty text here, so it shows up as a failing test instead of an error at
// load.
std::string readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string kFocus = readFile(KAVRILO_CASES_DIR "/stage_profile.toml");

TEST(StageProfile, AGoodFileGivesItsAxes) {
  const StageProfile profile = parseStageProfile(kFocus, "stages.toml");
  // The streamed message is evaluated only when the assertion fails, so issues[0] is not touched
  // on an empty list.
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
  std::string replace;  // a line of kFocus
  std::string with;
  // Counted from 1, in the text after the replacement.
  int line = 0;
  std::string field;
  std::string says;
};

std::vector<Fault> faults() {
  std::istringstream rows(readFile(KAVRILO_CASES_DIR "/stage_profile_faults.tsv"));
  std::vector<Fault> out;
  for (std::string row; std::getline(rows, row);) {
    if (row.empty() || row[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(row);
    // An empty field between two tabs is kept, but an empty last one is not delivered by getline,
    // so such a row counts as four fields.
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    // ASSERT macros return without a value and cannot be used in this function, so the failure is
    // recorded and the row skipped below.
    if (f.size() != 5) ADD_FAILURE() << "a row of 5 fields, not: " << row;
    if (f.size() != 5) continue;
    // A row is a single line, so a line break in the new text is written as backslash and n and
    // converted here; one good line can then become several.
    for (auto at = f[1].find("\\n"); at != std::string::npos; at = f[1].find("\\n"))
      f[1].replace(at, 2, "\n");
    out.push_back({f[0], f[1], std::stoi(f[2]), f[3], f[4]});
  }
  return out;
}

TEST(StageProfile, EveryFaultIsNamedByLineAndField) {
  const auto table = faults();
  // An empty table would otherwise pass without checking anything.
  ASSERT_GT(table.size(), 0u);
  for (const Fault& fault : table) {
    std::string text = kFocus;
    const auto at = text.find(fault.replace);
    ASSERT_NE(at, std::string::npos) << fault.replace;
    text.replace(at, fault.replace.size(), fault.with);
    const StageProfile profile = parseStageProfile(text, "stages.toml");
    SCOPED_TRACE(fault.with);
    // Exactly one issue: a fault must not set off further reports.
    ASSERT_EQ(profile.issues.size(), 1u);
    const ProfileIssue& issue = profile.issues[0];
    EXPECT_EQ(issue.line, fault.line);
    EXPECT_EQ(issue.field, fault.field);
    EXPECT_NE(issue.message.find(fault.says), std::string::npos) << issue.message;
  }
}

TEST(StageProfile, FaultsAcrossAxesAndFiles) {
  // The second copy repeats both the name and the motor of the first, giving one issue for each;
  // axis indexes count from 0, so both belong to axis[1].
  const std::string twice = kFocus + "\n" + kFocus;
  const StageProfile profile = parseStageProfile(twice, "stages.toml");
  ASSERT_EQ(profile.issues.size(), 2u);
  EXPECT_EQ(profile.issues[0].field, "axis[1].name");
  EXPECT_NE(profile.issues[0].message.find("line 1"), std::string::npos);
  EXPECT_EQ(profile.issues[1].field, "axis[1].motor");
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(describeIssue(profile, profile.issues[0]).rfind("stages.toml:15: axis[1].name: ", 0),
            0u);

  const auto broken = parseStageProfile("[[axis]\nname = 1", "broken.toml");
  ASSERT_EQ(broken.issues.size(), 1u);
  EXPECT_EQ(broken.issues[0].line, 1);
  EXPECT_FALSE(parseStageProfile("", "empty.toml").issues.empty());
  EXPECT_EQ(parseStageProfile("units = 1", "x.toml").issues.front().field, "units");
  // The root directory exists but is no regular file, so its message differs from that of a
  // missing path.
  EXPECT_EQ(loadStageProfile("/").issues.front().message, "is not a file");
  EXPECT_EQ(loadStageProfile("/nonexistent/stages.toml").issues.front().message, "does not exist");
}

}  // namespace
}  // namespace kavcli
