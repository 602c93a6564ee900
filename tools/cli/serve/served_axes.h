// The stage profile's axes on a board the dashboard serves: which motor each is, its unit and
// scale, and its soft limits, for the page to show and for the actions that name axes.
#pragma once
#include <array>
#include <optional>
#include <string>

#include "kavrilo.h"
#include "options.h"
#include "output.h"
#include "stage_profile.h"

namespace kavcli::serve {

// The profile the dashboard reads: the one --profile or $KAVRILO_PROFILE names, else the default
// file when there is one; none otherwise. A profile with a fault is a usage Failure naming its
// file and line, since the dashboard moves axes and nothing may move on a profile that is wrong.
std::optional<StageProfile> servedProfile(const Options& options);

class ServedAxes {
 public:
  ServedAxes() = default;  // no profile: every motor is shown in microsteps
  // The axes of `profile` on the board with the serial number `serial`.
  ServedAxes(const StageProfile& profile, const std::string& serial);

  // The axis of `motor`, or null for a motor the profile does not name.
  const AxisProfile* ofMotor(int motor) const;
  // The axis called `name` on this board; a usage Failure when the profile holds none here.
  const AxisProfile& named(const std::string& name) const;

  // {"profile": PATH or null, "axes": [{"name", "motor", "unit", "steps_per_unit", "offset",
  // "sign", "limits": [LOWER, UPPER] or null, "velocity", "acceleration"}]}, as GET /api/axes
  // answers.
  Value describe() const;

 private:
  std::string path_;
  std::array<std::optional<AxisProfile>, KAVRILO_MOTOR_COUNT> byMotor_;
};

}  // namespace kavcli::serve
