// The status text handed to clients: composed into storage of the calling thread, so that it stays
// unchanged until the same thread asks again, whatever other threads ask meanwhile.
#pragma once
#include <cstdint>

namespace kav::i2c {

// The composed text of `word`; never null, never empty.
const char* i2cStatusString(std::uint16_t word) noexcept;

}  // namespace kav::i2c
