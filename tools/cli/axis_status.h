// The motors' state seen as the stage profile's axes: the name, the unit and the position and
// target in that unit, beside the microsteps.
#pragma once
#include <string>

#include "board_session.h"
#include "motor_readout.h"
#include "options.h"
#include "output.h"

namespace kavcli {

struct AxisProfile;

// Adds to a motor's object (a motorStatesValue entry) the axis's "axis", "unit", "value" and
// "target_value" (user units), "velocity_value" (units/s, signed as the user's axis runs) and
// "referenced".
void addAxisFields(Value& motor, const AxisProfile& axis, const MotorState& state, bool referenced);

// Adds the axis fields to each motor of `values` (a motorStatesValue) that the profile names on
// the open board, and a table of the named axes to `text`. No profile, or none of its axes on
// this board: nothing changes. A profile with a fault is said on
// standard error and left unused.
void addAxisViews(const Options& options, const BoardSession& board, const MotorStates& states,
                  Value& values, std::string& text);

}  // namespace kavcli
