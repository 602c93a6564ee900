// The conversions between a stage's units and the board's, row by row of the shared case table.
#include "axis_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavcli {
namespace {

struct CaseRow {
  std::string kind;
  AxisScale scale;
  double asked = 0.0;
  std::string steps;  // steps or Hz, or "refused"
  // On velocity and acceleration rows this is the expected register number; on limit rows "upper"
  // picks the upper limit and any other text the lower.
  std::string registerValue;
  std::string actual;
  std::string note;
};

// A file that cannot be opened gives an empty vector, which the test turns into a failure.
std::vector<CaseRow> caseRows() {
  std::ifstream file(KAVRILO_AXIS_UNITS_CASES);
  std::vector<CaseRow> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    // The last field must not be empty: getline yields nothing after a trailing tab, so such a row
    // counts 8 fields. ADD_FAILURE is used because ASSERT macros need a void function; the next
    // line then skips the row before f[8] is read.
    if (f.size() != 9) ADD_FAILURE() << "a row of 9 fields, not: " << line;
    if (f.size() != 9) continue;
    rows.push_back({f[0],
                    {std::stod(f[1]), std::stod(f[2]), std::stoi(f[3])},
                    std::stod(f[4]),
                    f[5],
                    f[6],
                    f[7],
                    f[8]});
  }
  return rows;
}

// The tolerance is relative above 1 and absolute below it: 4e-11 for an expected 40, 1e-12 for 0,
// where a purely relative one would demand equality.
void expectClose(double actual, const std::string& expected, const std::string& note) {
  const double want = std::stod(expected);
  EXPECT_NEAR(actual, want, 1e-12 * std::fmax(1.0, std::fabs(want))) << note;
}

TEST(AxisUnits, EveryRowOfTheSharedTable) {
  const auto rows = caseRows();
  ASSERT_GT(rows.size(), 0u) << "no rows read from " << KAVRILO_AXIS_UNITS_CASES;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind + ": " + row.note);
    if (row.kind == "position") {
      const auto steps = stepsOf(row.scale, row.asked);
      // Decided before std::stol, which would throw on "refused".
      if (row.steps == "refused") {
        EXPECT_FALSE(steps.has_value());
        continue;
      }
      ASSERT_TRUE(steps.has_value());
      EXPECT_EQ(*steps, std::stol(row.steps));
      // Converted back from the whole step, so it is compared with the row's actual value, not the
      // asked one.
      expectClose(userOf(row.scale, *steps), row.actual, row.note);
      continue;
    }
    if (row.kind == "limit") {
      const auto steps = limitStepOf(row.scale, row.asked, row.registerValue == "upper");
      ASSERT_TRUE(steps.has_value());
      EXPECT_EQ(*steps, std::stol(row.steps));
      expectClose(userOf(row.scale, *steps), row.actual, row.note);
      continue;
    }
    const RateKind kind = row.kind == "velocity" ? RateKind::Velocity : RateKind::Acceleration;
    // Any unknown kind has become Acceleration above; this stops the test before it is used.
    ASSERT_TRUE(row.kind == "velocity" || row.kind == "acceleration");
    std::string why;
    const auto rate = rateOnBoard(kind, row.scale, row.asked, RateDivisors{}, why);
    if (row.steps == "refused") {
      EXPECT_FALSE(rate.has_value());
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(rate.has_value()) << why;
    EXPECT_EQ(rate->askedHz, std::stol(row.steps));
    EXPECT_EQ(rate->registerValue, std::stol(row.registerValue));
    expectClose(rate->actualUnits, row.actual, row.note);
    // The error is signed: 2.9 reached for 3 asked gives -0.1.
    EXPECT_DOUBLE_EQ(rate->error, rate->actualUnits - row.asked);
  }
}

}  // namespace
}  // namespace kavcli
