// An axis in the user's units: the scale between a stage's millimetres, micrometres, degrees or
// revolutions and the motor's microsteps, and what the board can actually run of an asked
// position, speed or acceleration. Pure functions over values; the register conversions are the
// library's own (vmax_calc, rhz_calc, amax_calc, drhz_calc), so the tool and the board agree.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kavcli {

// The positions a motor's 24-bit position registers hold.
inline constexpr std::int32_t kMaxPositionSteps = 8388607;
inline constexpr std::int32_t kMinPositionSteps = -8388607;

// user = sign * steps / stepsPerUnit + offset.
struct AxisScale {
  double stepsPerUnit = 1.0;
  double offset = 0.0;
  int sign = 1;  // 1 or -1
};

// The nearest microstep of a user position (a tie goes to the even step); none when the position
// is not finite or lies beyond what the position registers hold.
std::optional<std::int32_t> stepsOf(const AxisScale& scale, double user);

// The user position of a microstep.
double userOf(const AxisScale& scale, std::int32_t steps);

// The microstep a move to a soft limit ends at: the nearest one that does not lie beyond it (not
// above an `upper` limit, not below a lower one), so that a jog to the limit never passes it by
// the half step of rounding; none beyond what the position registers hold.
std::optional<std::int32_t> limitStepOf(const AxisScale& scale, double limit, bool upper);

// Speeds and accelerations have no sign and no offset: units/s <-> Hz, units/s^2 <-> Hz/s.
double stepRateOf(const AxisScale& scale, double unitsPerSecond);
double unitRateOf(const AxisScale& scale, double stepsPerSecond);

// The divisors a motor's rates are converted with (the board's defaults unless read from it).
struct RateDivisors {
  std::uint32_t clockHz = 12000000;  // the TMC428 clock the library converts with by default
  std::uint8_t pulseDiv = 5;
  std::uint8_t rampDiv = 5;
};

// What the board runs of an asked rate: the whole Hz handed to the library, the register value
// it becomes, and the rate that register value stands for.
struct RateOnBoard {
  std::int32_t askedHz = 0;  // the asked rate rounded to whole Hz
  std::int32_t registerValue = 0;
  double actualHz = 0.0;     // what the register runs at
  double actualUnits = 0.0;  // the same in units/s (or units/s^2)
  double error = 0.0;        // actualUnits minus the asked value
};

enum class RateKind { Velocity, Acceleration };

// The rate the board runs for `units` (units/s or units/s^2); none, with `why` said, when it is
// not finite, not above zero, or beyond what the 11-bit register holds at these divisors.
std::optional<RateOnBoard> rateOnBoard(RateKind kind, const AxisScale& scale, double units,
                                       const RateDivisors& divisors, std::string& why);

}  // namespace kavcli
