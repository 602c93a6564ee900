/*
 * Builds and decodes the commands that need more than a table row: acceleration with its derived
 * multiplier and divider, three targets at once, and the positions and velocities of all motors.
 * The two setters share statusOnlyCommand, which takes just the status byte from the reply.
 * Conversions between Hz units and register values depend on the divisor cache, so its clock and
 * divisors must match the board's settings. An unanswered request zeroes the outputs.
 */
#include "motion/combined_commands.h"

#include "motion/bit_fields.h"
#include "motion/conversions.h"
#include "motion/divisor_cache.h"
#include "transport/command_exchange.h"

namespace kav::motion {
namespace {

constexpr std::uint8_t kAccelerationCode = 0x61;  // 'a'
constexpr std::uint8_t kTargetsCode = 0x80;
constexpr std::uint8_t kActualsCode = 0x6C;  // 'l'
constexpr std::uint32_t kAccelerationReplySize = 7;
constexpr std::uint32_t kTargetsReplySize = 3;
constexpr std::uint32_t kActualsReplySize = 20;
// The 'l' reply differs: its status is in byte 1.
constexpr std::uint32_t kStatusAt = 2;  // of the 'a' and 0x80 replies

std::uint8_t byteOf(std::uint32_t value, unsigned index) {
  return static_cast<std::uint8_t>(value >> (8 * index));
}

void putBigEndian24(CommandRequest& request, std::size_t at, std::int32_t value) {
  // The unsigned view keeps two's complement, so -1 goes out as FF FF FF; bits 31..24 are dropped.
  const auto bits = static_cast<std::uint32_t>(value);
  request.bytes[at] = byteOf(bits, 2);
  request.bytes[at + 1] = byteOf(bits, 1);
  request.bytes[at + 2] = byteOf(bits, 0);
}

std::int32_t statusOnlyCommand(const CommandRequest& request, std::uint32_t replySize,
                               std::uint8_t* status, std::uint32_t timeout) {
  // Asks for three decoded bytes, up to and including the status, even where the reply size is 7.
  return runCommand(
      request, replySize, kStatusAt + 1, timeout,
      [&](const CommandReply& reply) {
        *status = reply.bytes[kStatusAt];
        return 0;
      },
      [&] { *status = 0; });
}

}  // namespace

std::int32_t setAmax(std::uint8_t motor, std::uint16_t accel, std::uint8_t* status,
                     std::uint32_t timeout) {
  const DivisorCache& cache = divisorCache();
  const std::size_t m = cacheEntry(motor);
  const std::uint8_t pulse = cache.pulseDiv[m], ramp = cache.rampDiv[m];
  auto a = static_cast<std::uint16_t>(amaxCalc(accel, cache.clockFrequency, pulse, ramp));
  if (a == 0) a = 1;  // raised before masking: 2048 becomes 0
  a = static_cast<std::uint16_t>(a & 0x7FF);
  // Computed from the masked value, the same one that is sent, so the pair belongs to the
  // acceleration the board receives.
  const PmulPdiv pair = calcPmulPdiv(a, pulse, ramp, cache.pReduction);
  const auto pm = static_cast<std::uint16_t>(pair.pmul);
  const auto pd = static_cast<std::uint16_t>(pair.pdiv);
  CommandRequest request;
  // The 11-bit value goes high byte first: 0x7FF becomes 07 FF. Bit 7 of the multiplier byte is
  // always set, and only the low four bits of the divider are sent.
  request.bytes = {kAccelerationCode,
                   motorSelector(motor),
                   byteOf(a, 1),
                   byteOf(a, 0),
                   static_cast<std::uint8_t>(byteOf(pm, 0) | 0x80),
                   static_cast<std::uint8_t>(pd & 0x0F)};
  request.length = 6;
  return statusOnlyCommand(request, kAccelerationReplySize, status, timeout);
}

std::int32_t setXyzTarget(std::uint8_t motors, std::int32_t target0, std::int32_t target1,
                          std::int32_t target2, std::uint8_t* status, std::uint32_t timeout) {
  CommandRequest request;
  request.bytes[0] = kTargetsCode;
  // Bits above the three motor bits are cleared: 0x0F is sent as 7.
  request.bytes[1] = static_cast<std::uint8_t>(motors & 7);
  putBigEndian24(request, 2, target0);
  putBigEndian24(request, 5, target1);
  putBigEndian24(request, 8, target2);
  request.length = 11;
  return statusOnlyCommand(request, kTargetsReplySize, status, timeout);
}

std::int32_t getXvActual(std::int32_t* x0, std::int32_t* x1, std::int32_t* x2, std::int16_t* hz0,
                         std::int16_t* hz1, std::int16_t* hz2, std::uint8_t* status,
                         std::uint32_t timeout) {
  // Index k ties each pair of pointers to its motor's reply block and cache entry. None is
  // checked, so all six and status must be valid.
  std::int32_t* const positions[kMotorCount] = {x0, x1, x2};
  std::int16_t* const velocities[kMotorCount] = {hz0, hz1, hz2};
  CommandRequest request;
  request.bytes[0] = kActualsCode;
  request.length = 1;
  return runCommand(
      request, kActualsReplySize, kActualsReplySize, timeout,
      [&](const CommandReply& reply) {
        *status = reply.bytes[1];
        const DivisorCache& cache = divisorCache();
        for (std::size_t k = 0; k < kMotorCount; ++k) {
          // Blocks of six bytes follow the echo and status: motor 2 starts at byte 14 and ends at
          // 19, filling the 20-byte reply. Position takes bytes 0..2 of a block, velocity 4 and 5;
          // byte 3 is not read.
          const std::uint8_t* block = &reply.bytes[2 + 6 * k];
          *positions[k] = makes24bit(block[0], block[1], block[2]);
          // The raw velocity is signed, 0xFFF being -1. The result keeps only its low 16 bits, so
          // 40000 Hz would be stored as -25536.
          const std::int32_t hz =
              rhzCalc(makes12bit(block[4], block[5]), cache.clockFrequency, cache.pulseDiv[k]);
          *velocities[k] = asInt16(static_cast<std::uint32_t>(hz));
        }
        return 0;
      },
      [&] {
        *status = 0;
        for (std::size_t k = 0; k < kMotorCount; ++k) {
          *positions[k] = 0;
          *velocities[k] = 0;
        }
      });
}

}  // namespace kav::motion
