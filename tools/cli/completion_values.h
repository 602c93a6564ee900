// The values the bash completion offers for an argument: motor numbers, parameter names, the
// serial numbers of the attached boards. Commands name them where they add the argument.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace kavcli {

// Offered in place of a fixed list: the serial numbers 'kavrilo list --serials' prints, asked
// for when the user presses Tab (the listing opens no board).
inline constexpr const char* kListedSerials = "$listed-serials";

// Offers `words` (blank-separated, or kListedSerials) for the values of `option` of `command`.
void offerValues(const CLI::App* command, const CLI::Option* option, std::string words);

// What offerValues() gave `option` of `command`; "" for none.
std::string offeredValues(const CLI::App* command, const CLI::Option* option);

}  // namespace kavcli
