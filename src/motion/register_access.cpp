/*
 * Turns a table row and a list of values into a 24-bit register datum, and a datum back into
 * values. The setter encodes each written field, ORs the pieces together and sends three bytes;
 * both getters share one read path that splits the datum again. Conversions take the clock and
 * divisors from the process-wide cache, which a successful write or read of the divisor register
 * updates, so earlier calls affect later conversions for that motor.
 */
#include "motion/register_access.h"

#include <array>

#include "motion/bit_fields.h"
#include "motion/conversions.h"
#include "motion/divisor_cache.h"
#include "transport/command_exchange.h"

namespace kav::motion {
namespace {

constexpr std::uint8_t kWriteCode = 0x77;  // 'w'
constexpr std::uint8_t kReadCode = 0x72;   // 'r'
constexpr std::uint8_t kReadBit = 0x01;
constexpr std::uint32_t kWriteReplySize = 3;
constexpr std::uint32_t kReadReplySize = 6;

struct Divisors {
  std::uint32_t clock;
  std::uint8_t pulse;
  std::uint8_t ramp;
};

// A motor number above 2 gets motor 0's divisors, except when writing a row flagged for defaults,
// where it gets 5 and 5. The clock comes from the cache either way.
Divisors divisorsFor(const Register& row, std::uint8_t motor, bool writing) {
  const DivisorCache& cache = divisorCache();
  if (writing && row.defaultDivisorsBeyondMotor2 && !hasOwnCacheEntry(motor))
    return {cache.clockFrequency, kDefaultDivisor, kDefaultDivisor};
  const std::size_t m = cacheEntry(motor);
  return {cache.clockFrequency, cache.pulseDiv[m], cache.rampDiv[m]};
}

// The field's bits in the datum for the argument `bits`.
std::uint32_t encode(const Field& f, std::uint32_t bits, const Divisors& d) {
  // With a 12 MHz clock and pulse divisor 5, 1000 Hz becomes 32 * 1000 * 65536 / 12000000 =
  // 174.76, sent as 175; decode turns 175 back into 1001 Hz, so a round trip is not exact.
  std::uint32_t raw = bits;
  if (f.conversion == Conversion::Velocity)
    raw = static_cast<std::uint32_t>(vmaxCalc(asInt16(bits), d.clock, d.pulse));
  else if (f.conversion == Conversion::Acceleration)
    raw = static_cast<std::uint32_t>(
        amaxCalc(static_cast<std::uint16_t>(bits), d.clock, d.pulse, d.ramp));
  // Masking keeps an oversized value out of the neighbouring field and must precede the forced
  // bits: a pmul of 5 goes out as 0x85.
  std::uint32_t value = lowBits(raw, f.writeWidth) | f.forcedBits;
  // Tested after conversion, so a small nonzero speed counts too: 1 Hz at the default divisors
  // rounds to 0 and is sent as 1 in v_min.
  if (f.zeroRaisedToOne && value == 0) value = 1;
  return value << f.shift;
}

// The out value of the field in `datum`, as the bits of its 32-bit result.
std::uint32_t decode(const Field& f, std::uint32_t datum, const Divisors& d) {
  const std::uint32_t raw = lowBits(datum >> f.shift, f.readWidth);
  // The sign bit is the field's own top bit: 0xFFF in a signed 12-bit field becomes -1, not 4095.
  const std::int32_t value =
      f.signedRead ? signExtend(raw, f.readWidth) : static_cast<std::int32_t>(raw);
  // Register values of at most 12 bits: they fit the 16-bit inputs of the conversions.
  const std::int16_t registerValue = static_cast<std::int16_t>(value);
  switch (f.conversion) {
    case Conversion::Velocity:
      return static_cast<std::uint32_t>(rhzCalc(registerValue, d.clock, d.pulse));
    case Conversion::Acceleration:
      return static_cast<std::uint32_t>(drhzCalc(registerValue, d.clock, d.pulse, d.ramp));
    case Conversion::None: break;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint8_t datumByte(std::uint32_t datum, unsigned index) {  // 0: bits 23..16
  // The cast drops the higher bits, so 0x123456 yields 0x12, 0x34 and 0x56 for index 0, 1 and 2.
  return static_cast<std::uint8_t>(datum >> (16 - 8 * index));
}

std::int32_t readFields(RegisterId id, std::uint8_t motor, std::uint8_t* status,
                        const OutParam* outs, std::size_t outCount, std::uint32_t timeout) {
  const Register& row = registerRow(id);
  if (row.global) motor = 0;
  std::uint8_t hi = 0, mid = 0, lo = 0;
  const std::int32_t result = readRegister(motor, row.address, status, &hi, &mid, &lo, timeout);
  // Returning here also keeps a failed read from changing the divisor cache.
  if (result != 0) {
    for (std::size_t i = 0; i < outCount; ++i) outs[i].store(0);
    return result;
  }
  const std::uint32_t datum = std::uint32_t{hi} << 16 | std::uint32_t{mid} << 8 | lo;
  const Divisors d = divisorsFor(row, motor, false);
  std::array<std::uint32_t, kMostFields> values{};
  std::size_t read = 0;
  // Fields are decoded even when no out parameter is left for them, because the cache update below
  // needs values[0] and values[1] whatever the caller asked for.
  for (std::size_t i = 0; i < row.fieldCount; ++i) {
    if (row.fields[i].readWidth == 0) continue;
    values[read] = decode(row.fields[i], datum, d);
    if (read < outCount) outs[read].store(values[read]);
    ++read;
  }
  // A motor number above 2 reads motor 0's register but changes no cache entry.
  if (row.holdsDivisors && hasOwnCacheEntry(motor)) {
    divisorCache().pulseDiv[motor] = static_cast<std::uint8_t>(values[0]);
    divisorCache().rampDiv[motor] = static_cast<std::uint8_t>(values[1]);
  }
  return 0;
}

}  // namespace

std::int32_t writeRegister(std::uint8_t motor, std::uint8_t addr, std::uint8_t hi, std::uint8_t mid,
                           std::uint8_t lo, std::uint8_t* status, std::uint32_t timeout) {
  CommandRequest request;
  request.bytes = {kWriteCode, static_cast<std::uint8_t>(addr | motorSelector(motor)), hi, mid, lo};
  request.length = 5;
  return runCommand(
      request, kWriteReplySize, kWriteReplySize, timeout,
      [&](const CommandReply& reply) {
        *status = reply.bytes[2];
        return 0;
      },
      [&] { *status = 0; });
}

std::int32_t readRegister(std::uint8_t motor, std::uint8_t addr, std::uint8_t* status,
                          std::uint8_t* hi, std::uint8_t* mid, std::uint8_t* lo,
                          std::uint32_t timeout) {
  CommandRequest request;
  // The table's addresses are even, which leaves bit 0 free to mark a read: 0x18 for motor 1
  // becomes 0x39.
  request.bytes = {kReadCode, static_cast<std::uint8_t>(addr | motorSelector(motor) | kReadBit)};
  request.length = 2;
  return runCommand(
      request, kReadReplySize, kReadReplySize, timeout,
      [&](const CommandReply& reply) {
        *status = reply.bytes[2];
        *hi = reply.bytes[3];
        *mid = reply.bytes[4];
        *lo = reply.bytes[5];
        return 0;
      },
      [&] { *status = *hi = *mid = *lo = 0; });
}

std::int32_t setRegister(RegisterId id, std::uint8_t motor, std::initializer_list<Arg> args,
                         std::uint8_t* status, std::uint32_t timeout) {
  const Register& row = registerRow(id);
  if (row.global) motor = 0;
  const Divisors d = divisorsFor(row, motor, true);
  std::uint32_t datum = 0;
  const Arg* arg = args.begin();
  // A read-only field consumes no argument, so for ConfRm the arguments 3 and 2 land in ref_conf
  // and ramp_mode and give 0x000302. Fields left without an argument stay 0.
  for (std::size_t i = 0; i < row.fieldCount && arg != args.end(); ++i) {
    if (row.fields[i].writeWidth == 0) continue;
    datum |= encode(row.fields[i], arg->bits, d);
    ++arg;
  }
  const std::int32_t result =
      writeRegister(motor, row.address, datumByte(datum, 0), datumByte(datum, 1),
                    datumByte(datum, 2), status, timeout);
  // The cache takes the divisor bytes as passed, unmasked, and only after a completed write.
  if (result == 0 && row.holdsDivisors && hasOwnCacheEntry(motor) && args.size() >= 2) {
    // A pulse divisor of 0x13 therefore reaches the chip as 3 but is cached as 19, until a later
    // read of this register replaces it.
    divisorCache().pulseDiv[motor] = static_cast<std::uint8_t>(args.begin()[0].bits);
    divisorCache().rampDiv[motor] = static_cast<std::uint8_t>(args.begin()[1].bits);
  }
  return result;
}

std::int32_t getRegister(RegisterId id, std::uint8_t motor, std::uint8_t* status,
                         std::initializer_list<OutParam> outs, std::uint32_t timeout) {
  return readFields(id, motor, status, outs.begin(), outs.size(), timeout);
}

std::int32_t getRegisterField(RegisterId id, std::size_t fieldIndex, std::uint8_t motor,
                              OutParam out, std::uint8_t* status, std::uint32_t timeout) {
  // Default slots discard what is stored in them, so the whole register is read and one value
  // kept. An index beyond the array selects nothing, yet the read still takes place.
  std::array<OutParam, kMostFields> outs{};
  if (fieldIndex < outs.size()) outs[fieldIndex] = out;
  return readFields(id, motor, status, outs.data(), outs.size(), timeout);
}

}  // namespace kav::motion
