/*
 * Looks up a refusal's second byte in a short table: 0xFC gives ERR_HOMING_IN_PROCESS, while a
 * one-byte refusal or an unlisted number gives ERR_UNKNOWN_ERROR.
 */
#include "transport/device_error.h"

#include "kavrilo.h"

namespace kav::transport {
namespace {

struct Refusal {
  std::uint8_t number;
  std::int32_t code;
};

constexpr Refusal kRefusals[] = {
    {0xFE, ERR_I2C_INIT_FAILED}, {0xFD, ERR_SPI_INIT_FAILED}, {0xFC, ERR_HOMING_IN_PROCESS},
    {0xFB, ERR_JOYSTICK_MODE},   {0xFA, ERR_UNKNOWN_CMD},
};

}  // namespace

std::int32_t deviceErrorCode(const std::uint8_t* reply, std::uint32_t length) noexcept {
  if (length >= 2) {
    for (const Refusal& r : kRefusals)
      if (r.number == reply[1]) return r.code;
  }
  return ERR_UNKNOWN_ERROR;
}

}  // namespace kav::transport
