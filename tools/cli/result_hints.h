// What a user can do about a failed board command, by result code.
#pragma once
#include <cstdint>
#include <string>

namespace kavcli {

// A short advice such as "check the cable"; empty when there is nothing to add.
std::string resultHint(std::int32_t code);

}  // namespace kavcli
