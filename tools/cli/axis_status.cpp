/*
 * Shows the motors of the open board as the stage profile's axes. addAxisViews loads the profile,
 * fetches the reference marks once, then for each axis on this board extends the motor's entry
 * through addAxisFields and collects a table row. Nothing is added until the profile has loaded
 * without issues.
 */
#include "axis_status.h"

#include <cstdio>
#include <filesystem>

#include "axis_targets.h"
#include "reference_marks.h"
#include "stage_profile.h"
#include "text_table.h"

namespace kavcli {

void addAxisFields(Value& motor, const AxisProfile& axis, const MotorState& state,
                   bool referenced) {
  motor["axis"] = axis.name;
  motor["unit"] = axis.unit;
  motor["value"] = userOf(axis.scale, state.position);
  motor["target_value"] = userOf(axis.scale, state.target);
  // unitRateOf knows no direction, so the sign is applied here; with sign -1 a motor at rest gives
  // -0.0, which adding 0.0 turns into 0.0.
  motor["velocity_value"] =
      axis.scale.sign * unitRateOf(axis.scale, state.velocity) + 0.0;  // no -0
  motor["referenced"] = referenced;
}

void addAxisViews(const Options& options, const BoardSession& board, const MotorStates& states,
                  Value& values, std::string& text) {
  const std::string path = profilePath(options.profile);
  std::error_code error;
  // A missing file is passed over only when the options name no profile; a named one goes on to
  // the loader.
  if (path.empty() || (options.profile.empty() && !std::filesystem::exists(path, error))) return;
  const StageProfile profile = loadStageProfile(path);
  if (!profile.issues.empty()) {
    std::fprintf(stderr, "kavrilo: the stage profile is not used: %s\n",
                 describeIssue(profile, profile.issues[0]).c_str());
    return;
  }
  const MotorMarks marks = referencedMotors(board);
  std::vector<Row> rows;
  for (const auto& axis : profile.axes) {
    // The motor number indexes the states, the entries and the marks alike, so all three must be
    // in motor order.
    if (axis.board != board.serial() || axis.motor >= states.size()) continue;
    const MotorState& state = states[axis.motor];
    addAxisFields(values["motors"][axis.motor], axis, state, marks[axis.motor]);
    rows.push_back({axis.name, std::to_string(axis.motor), axis.unit,
                    userNumber(userOf(axis.scale, state.position)),
                    userNumber(userOf(axis.scale, state.target)),
                    marks[axis.motor] ? "yes" : "no (home it or set its position)"});
  }
  if (rows.empty()) return;
  text += "\n" + formatTable({{"axis"},
                              {"motor", true},
                              {"unit"},
                              {"position", true},
                              {"target", true},
                              {"referenced"}},
                             rows);
}

}  // namespace kavcli
