// The stage profile: one description of a lab's axes (which board and motor, the unit, the scale,
// soft limits, speed and acceleration), read from a TOML file by every face of Kavrilo. Reading
// checks the whole file and names the line and field of every fault, so that nothing moves on a
// profile that is wrong anywhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "axis_units.h"

namespace kavcli {

struct SoftLimits {
  double lower = 0.0;
  double upper = 0.0;
};

struct AxisHoming {
  std::optional<std::string> direction;  // "left" or "right": the switch to home against
  std::optional<double> velocity;        // units/s
  std::optional<double> backOff;         // units moved off the switch after homing
};

// The coil current scales (0..7) setcoilcurrent takes: accelerating above the threshold, at or
// below it, and at rest.
struct AxisCurrents {
  std::optional<int> agtat;
  std::optional<int> aleat;
  std::optional<int> v0;
};

struct AxisProfile {
  std::string name;
  std::string board;  // the board's serial number
  std::uint8_t motor = 0;
  std::string unit;  // mm, um, deg, rev or steps
  AxisScale scale;
  std::optional<SoftLimits> limits;
  std::optional<double> velocity;      // units/s: v_max
  std::optional<double> acceleration;  // units/s^2: a_max
  AxisHoming homing;
  AxisCurrents currents;
  int line = 0;  // where its table starts in the file
};

struct ProfileIssue {
  int line = 0;       // 0: the file as a whole
  std::string field;  // "axis[2].velocity"; empty for the file as a whole
  std::string message;
};

struct StageProfile {
  std::string path;
  std::vector<AxisProfile> axes;
  std::vector<ProfileIssue> issues;  // empty: the profile may be used

  const AxisProfile* find(std::string_view name) const;
};

// The units a profile may name.
const std::vector<std::string>& profileUnits();

// Reads and checks a profile's text; `path` names it in the issues.
StageProfile parseStageProfile(std::string_view text, const std::string& path);

// Reads and checks the profile file at `path` (an issue when it cannot be read).
StageProfile loadStageProfile(const std::string& path);

// "FILE:LINE: FIELD: MESSAGE", as compilers say where a fault is.
std::string describeIssue(const StageProfile& profile, const ProfileIssue& issue);

// Where the profile is: the given path, else $KAVRILO_PROFILE, else
// $XDG_CONFIG_HOME/kavrilo/stages.toml (XDG_CONFIG_HOME defaulting to ~/.config); empty when
// none of them can be named.
std::string profilePath(const std::string& given);

}  // namespace kavcli
