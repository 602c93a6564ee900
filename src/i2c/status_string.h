// The status text handed to clients: constant storage of the library, so that it stays unchanged
// for as long as the library is loaded, whichever thread asks for which word meanwhile.
#pragma once
#include <cstdint>

namespace kav::i2c {

// The composed text of `word`; never null, never empty.
const char* i2cStatusString(std::uint16_t word) noexcept;

}  // namespace kav::i2c
