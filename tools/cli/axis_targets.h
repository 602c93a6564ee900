// Targets named by axis: "focus 12.35" or "focus:12.35 stage:-3" in the units of the stage
// profile, turned into motor targets in microsteps, with the soft limits checked before anything
// is sent.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "stage_profile.h"

namespace kavcli {

// The stage profile a command that names axes reads; a usage Failure when there is none or it
// has a fault, since no axis may move on a profile that is wrong anywhere.
StageProfile requireStageProfile(const Options& options);

// The axis the profile names `name`; a usage Failure when it holds none.
const AxisProfile& requireAxis(const StageProfile& profile, const std::string& name);

// A word that names an axis rather than a motor number (it does not start with a digit).
bool namesAxis(const std::string& word);

// The options with the axis's board chosen, unless the command chose one.
Options boardOfAxis(const Options& options, const AxisProfile& axis);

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

// Throws a usage Failure when the axis has soft limits and its motor's position is not known
// (not homed or given a position since the board appeared), unless `trustAnyway`. `remedy` says
// how to reference it or override the check; empty: with the tool's commands and flag.
void requireReferenced(const AxisProfile& axis, bool referenced, bool trustAnyway,
                       const std::string& remedy = "");

// "12.35": a user value to ten significant digits.
std::string userNumber(double value);

// "12.35 mm"
std::string userText(double value, const std::string& unit);

}  // namespace kavcli
