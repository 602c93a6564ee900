#include "i2c/status_string.h"

#include "i2c/status_text.h"

namespace kav::i2c {

const char* i2cStatusString(std::uint16_t word) noexcept {
  // Plain bytes with no destructor: each thread's copy needs no clean-up of its own.
  thread_local I2CStatusText text{};
  DecodeI2CStatus(word, text);
  return text.data();
}

}  // namespace kav::i2c
