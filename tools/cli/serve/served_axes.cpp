/*
 * Decides which stage profile the dashboard works from, and indexes its axes by motor number for
 * one board. servedProfile() finds the profile, if there is one; a ServedAxes built from it then
 * answers lookups by motor or name and lists the axes as JSON. Without a profile the table is
 * empty, and named() throws for every name.
 */
#include "served_axes.h"

#include <cstdlib>
#include <filesystem>

#include "axis_targets.h"
#include "failure.h"

namespace kavcli::serve {

namespace {

Value optionalNumber(const std::optional<double>& value) { return value ? Value(*value) : Value(); }

}  // namespace

std::optional<StageProfile> servedProfile(const Options& options) {
  const std::string path = profilePath(options.profile);
  std::error_code error;
  const char* env = std::getenv("KAVRILO_PROFILE");
  // A profile somebody named must load, so a missing file goes on to requireStageProfile(); only a
  // missing default file means no profile. An empty variable counts as unset.
  const bool named = !options.profile.empty() || (env != nullptr && *env != '\0');
  if (path.empty() || (!named && !std::filesystem::exists(path, error))) return std::nullopt;
  return requireStageProfile(options);
}

ServedAxes::ServedAxes(const StageProfile& profile, const std::string& serial)
    : path_(profile.path) {
  // Axes of other boards and motor numbers past the table are left out; of two axes on one motor
  // the later stays.
  for (const AxisProfile& axis : profile.axes)
    if (axis.board == serial && axis.motor < byMotor_.size()) byMotor_[axis.motor] = axis;
}

const AxisProfile* ServedAxes::ofMotor(int motor) const {
  // at() throws std::out_of_range for a motor outside the table; a negative one becomes a huge
  // index and throws too.
  const auto& axis = byMotor_.at(static_cast<std::size_t>(motor));
  return axis ? &*axis : nullptr;
}

const AxisProfile& ServedAxes::named(const std::string& name) const {
  for (const auto& axis : byMotor_)
    if (axis && axis->name == name) return *axis;
  throw Failure(kExitUsage, "no axis '" + name + "' on this board" +
                                (path_.empty() ? " (no stage profile is read)" : " in " + path_));
}

Value ServedAxes::describe() const {
  Value axes = Value::array();
  for (const auto& axis : byMotor_) {
    if (!axis) continue;
    axes.push_back(
        {{"name", axis->name},
         {"motor", axis->motor},
         {"unit", axis->unit},
         {"steps_per_unit", axis->scale.stepsPerUnit},
         {"offset", axis->scale.offset},
         {"sign", axis->scale.sign},
         {"limits", axis->limits ? Value{axis->limits->lower, axis->limits->upper} : Value()},
         {"velocity", optionalNumber(axis->velocity)},
         {"acceleration", optionalNumber(axis->acceleration)}});
  }
  return {{"profile", path_.empty() ? Value() : Value(path_)}, {"axes", axes}};
}

}  // namespace kavcli::serve
