// The motors' state seen as the stage profile's axes: the name, the unit and the position and
// target in that unit, beside the microsteps.
#pragma once
#include <string>

#include "board_session.h"
#include "motor_readout.h"
#include "options.h"
#include "output.h"

namespace kavcli {

// Adds "axis", "unit", "value", "target_value" and "referenced" to each motor of `values` (a
// motorStatesValue) that the profile names on the open board, and a table of the named axes to
// `text`. No
// profile, or none of its axes on this board: nothing changes. A profile with a fault is said on
// standard error and left unused.
void addAxisViews(const Options& options, const BoardSession& board, const MotorStates& states,
                  Value& values, std::string& text);

}  // namespace kavcli
