// Planning a straight-line move: the rates each motor runs at, and the deviation of a sampled
// run from the line.
#include "linear_move.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace kavcli {
namespace {

// Checks planned line rates through linearRates and through the C call kavrilo_line_rates, then
// measures a sampled run with lineDeviation. The first test turns rates back into durations with
// this helper: a move of at least v * v / a steps reaches v and cruises, a shorter one only ramps
// up and down. Motors arrive together when those durations agree within 0.02 s. The tests share no
// state, so their order does not matter.
double moveSeconds(double distance, double v, double a) {
  return distance >= v * v / a ? distance / v + v / a : 2.0 * std::sqrt(distance / a);
}

TEST(LinearMove, SharesOfTheRatesFollowTheTravelsAndTheMotorsArriveTogether) {
  std::string why;
  const LinearRates rates = linearRates(
      {{30000, 11713, 40000}, {-12000, 11713, 40000}, {5000, 2000, 40000}}, RateDivisors{}, why);
  ASSERT_EQ(rates.vmaxHz.size(), 3u) << why;
  // No motor above its own v_max: the third limits the line to 6 x 2000 Hz.
  EXPECT_LE(rates.vmaxHz[0], 11713);
  EXPECT_LE(rates.vmaxHz[2], 2000);
  // The direction of travel drops out of the share: 12000 / 30000 = 0.4 although the second motor
  // runs backwards.
  EXPECT_NEAR(rates.vmaxHz[1] / double(rates.vmaxHz[0]), 0.4, 0.01);
  EXPECT_NEAR(rates.amaxHzPerS[1] / double(rates.amaxHzPerS[0]), 0.4, 0.01);
  EXPECT_LT(rates.shareError, 0.02);
  // A motor that does not travel keeps its own.
  const LinearRates still =
      linearRates({{30000, 11713, 40000}, {0, 900, 700}}, RateDivisors{}, why);
  ASSERT_EQ(still.vmaxHz.size(), 2u) << why;
  EXPECT_EQ(still.vmaxHz[1], 900);
  EXPECT_EQ(still.amaxHzPerS[1], 700);
  // Scaling distance, v and a by one share leaves the duration unchanged, so every motor is held
  // to the first one's time.
  const double lead = moveSeconds(30000, rates.vmaxHz[0], rates.amaxHzPerS[0]);
  EXPECT_NEAR(moveSeconds(12000, rates.vmaxHz[1], rates.amaxHzPerS[1]), lead, 0.02);
  EXPECT_NEAR(moveSeconds(5000, rates.vmaxHz[2], rates.amaxHzPerS[2]), lead, 0.02);

  // A motor that has to travel with a v_max of 0 makes the whole plan empty, and why names the
  // rate at fault.
  EXPECT_TRUE(linearRates({{100, 0, 400}, {50, 100, 400}}, RateDivisors{}, why).vmaxHz.empty());
  EXPECT_NE(why.find("v_max"), std::string::npos);
}

TEST(LinearMove, ThePlannerRefusesWhatItCannotPlanAndWritesNothing) {
  const std::int32_t travel[4] = {100, 50, 20, 10};
  const std::int32_t own[4] = {1000, 1000, 1000, 1000};
  const std::int32_t zero[4] = {0, 1000, 1000, 1000};
  // No valid rate is -1, so an entry that still holds it was not written.
  std::int32_t vmax[4] = {-1, -1, -1, -1};
  std::int32_t amax[4] = {-1, -1, -1, -1};
  // clang-format off
  EXPECT_EQ(kavrilo_line_rates(0, travel, own, own, 5, 5, vmax, amax), KAVRILO_ERR_INVALID_ARGUMENT);
  // The arrays do hold four entries, so it is the count itself that is refused here.
  EXPECT_EQ(kavrilo_line_rates(4, travel, own, own, 5, 5, vmax, amax), KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kavrilo_line_rates(2, nullptr, own, own, 5, 5, vmax, amax), KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kavrilo_line_rates(2, travel, own, own, 16, 5, vmax, amax), KAVRILO_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(kavrilo_line_rates(2, travel, zero, own, 5, 5, vmax, amax), KAVRILO_ERR_OUT_OF_RANGE);
  // The first two travels are nonzero and stand in for the earlier rate, which leaves the 0 in the
  // next array as the only cause.
  EXPECT_EQ(kavrilo_line_rates(2, travel, travel, zero, 5, 5, vmax, amax), KAVRILO_ERR_OUT_OF_RANGE);
  // clang-format on
  EXPECT_EQ(vmax[0], -1);
  EXPECT_EQ(amax[0], -1);
  EXPECT_EQ(kavrilo_line_rates(2, travel, own, own, 5, 5, vmax, amax), SUCCESS);
  EXPECT_EQ(vmax[2], -1);  // only `count` entries written
}

TEST(LinearMove, DeviationIsTheFarthestSampleFromTheLine) {
  // From (0, 0) to (100, 100): (50, 40) lies 7.07 steps off, and the second arrives 0.5 s later.
  const std::vector<std::vector<MotionSample>> frames = {{{0.0, 0, 0}, {0.0, 0, 0}},
                                                         {{1.0, 50, 10}, {1.0, 40, 10}},
                                                         {{2.0, 100, 0}, {2.0, 90, 5}},
                                                         {{2.5, 100, 0}, {2.5, 100, 0}}};
  const LineDeviation deviation = lineDeviation(frames, {0, 0}, {100, 100});
  // The distance is taken at right angles to the line: |50 - 40| / sqrt(2) = 7.07.
  EXPECT_NEAR(deviation.maxSteps, std::sqrt(50.0), 1e-9);
  EXPECT_NEAR(deviation.shareOfTravel, std::sqrt(50.0) / std::sqrt(20000.0), 1e-12);
  // The first motor reaches 100 at 2.0 s, the second at 2.5 s.
  EXPECT_DOUBLE_EQ(deviation.arrivalSpreadSeconds, 0.5);
}

}  // namespace
}  // namespace kavcli
