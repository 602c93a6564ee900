// Targets named by axis: "focus 12.35" or "focus:12.35 stage:-3" in the units of the stage
// profile, turned into motor targets in microsteps, with the soft limits checked before anything
// is sent.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stage_profile.h"

namespace kavcli {

struct AxisRequest {
  const AxisProfile* axis = nullptr;
  double value = 0.0;  // user units, or microsteps with --steps
};

// The axis requests of the words, when they name axes of `profile` ("NAME VALUE" or one or more
// "NAME:VALUE"); none when the words name motors by number. Throws a usage Failure for a name the
// profile does not hold, a value that is no number, an axis named twice, axes of several boards,
// or words that mix names and motor numbers.
std::optional<std::vector<AxisRequest>> axisRequests(const std::vector<std::string>& words,
                                                     const StageProfile& profile);

// The microstep target of an axis request: `start` is where the motor is, in steps (used when
// `relative`). `inSteps`: the value is in microsteps, not units. Throws a usage Failure naming
// the soft limit when the target lies beyond it, or the board's range when the registers cannot
// hold it.
std::int32_t axisTarget(const AxisRequest& request, std::int32_t start, bool relative,
                        bool inSteps);

// "12.35": a user value to ten significant digits.
std::string userNumber(double value);

// "12.35 mm"
std::string userText(double value, const std::string& unit);

}  // namespace kavcli
