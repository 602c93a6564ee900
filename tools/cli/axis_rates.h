// An axis's own speed and acceleration from the stage profile, put on its motor before a move by
// axis, so that every face that moves axes runs them as the profile says.
#pragma once
#include "options.h"
#include "output.h"
#include "stage_profile.h"

namespace kavcli {

// Sets v_max and a_max of the axis's motor to the profile's velocity and acceleration (those the
// profile gives; `keepVelocity`/`keepAcceleration` leave one as it is) and adds what was set to
// `result` as "vmax_hz" and "amax_hz_per_s".
void applyAxisRates(const Options& options, const AxisProfile& axis, bool keepVelocity,
                    bool keepAcceleration, Value& result);

}  // namespace kavcli
