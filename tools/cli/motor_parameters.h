// The motors' motion parameters in physical units: how each is read and written through the
// library, its unit and the values it takes. Shared by `params` and `kavrilo serve`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace kavcli {

using Motor = std::uint8_t;

// One motion parameter of a motor: how it is read and written, and the values it takes.
struct Parameter {
  const char* name;
  const char* unit;  // empty for a plain register field
  const char* about;
  int min;
  int max;
  int (*read)(const Options&, Motor, const char* name);
  void (*write)(const Options&, Motor, const char* name, int value);
};

// The table of `params get|set`, in the order they are shown.
const std::vector<Parameter>& motorParameters();

// The coil current scales (0..7 each) of the current register, which the dashboard also edits.
const std::vector<Parameter>& coilCurrentParameters();

// The parameter of either table named `name`; throws a usage Failure for any other name.
const Parameter& parameterNamed(const std::string& name);

// Its JSON key: the name, and the unit where it has one ("vmax_hz", "amax_hz_per_s").
std::string keyOf(const Parameter& p);

}  // namespace kavcli
