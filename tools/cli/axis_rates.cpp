/*
 * Puts the profile's velocity, then its acceleration, on the axis's motor. Both run through one
 * table and the same steps: skip when absent or kept, convert with rateOnBoard, send with the
 * checked setter, then note the rate in the result.
 */
#include "axis_rates.h"

#include "failure.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace kavcli {

void applyAxisRates(const Options& options, const AxisProfile& axis, bool keepVelocity,
                    bool keepAcceleration, Value& result) {
  struct ProfileRate {
    RateKind kind;
    std::optional<double> value;
    bool kept;
    std::int32_t(KAVRILO_CALL* set)(std::uint8_t, std::int32_t, std::uint8_t*, std::uint32_t);
    const char* key;
    const char* what;
  };
  const ProfileRate rates[] = {
      {RateKind::Velocity, axis.velocity, keepVelocity, kavrilo_setvmax_checked, "vmax_hz",
       "setting v_max of axis "},
      {RateKind::Acceleration, axis.acceleration, keepAcceleration, kavrilo_setamax_checked,
       "amax_hz_per_s", "setting a_max of axis "}};
  for (const ProfileRate& rate : rates) {
    if (!rate.value || rate.kept) continue;
    std::string why;
    const auto onBoard = rateOnBoard(rate.kind, axis.scale, *rate.value, RateDivisors{}, why);
    if (!onBoard) continue;  // the profile's check refused it already
    std::uint8_t status = 0;
    check(rate.set(axis.motor, onBoard->askedHz, &status, options.timeoutMs),
          rate.what + axis.name);
    // These are the whole Hz handed to the setter; the rate the register runs at can differ
    // slightly.
    result[rate.key] = onBoard->askedHz;
  }
}

}  // namespace kavcli
