#include "i2c/scl_clock.h"

#include "kavrilo.h"
#include "transport/command_exchange.h"

namespace kav::i2c {
namespace {

enum Command : std::uint8_t {
  kSetCounts = 0x43,  // 'C'
  kGetCounts = 0x44,  // 'D'
};

constexpr std::uint32_t kCountsReplyCapacity = 6;
constexpr std::size_t kHighAt = 2;
constexpr std::size_t kLowAt = 4;

bool validPeriod(std::uint32_t period) noexcept {
  return period >= kMinSclPeriod && period <= kMaxSclPeriod;
}

}  // namespace

std::uint32_t referenceQuotient(std::uint32_t divisor) noexcept {
  if (divisor == 0) return 0;
  const std::uint32_t quotient = kSclReferenceHz / divisor;
  const std::uint64_t twiceRemainder = 2ull * (kSclReferenceHz % divisor);
  if (twiceRemainder > divisor) return quotient + 1;
  if (twiceRemainder == divisor) return quotient + (quotient & 1u);
  return quotient;
}

std::int32_t setSclCounts(std::uint16_t high, std::uint16_t low, std::uint32_t timeout) {
  if (!validPeriod(std::uint32_t{high} + low)) return ERR_INVALID_SCL_FREQUENCY;
  CommandRequest request(kSetCounts);
  request.byte(0).word(high).word(low);
  // The counts the reply carries are not reported: the setter decodes the echo alone.
  return runCommand(
      request, kCountsReplyCapacity, 1, timeout, [](const CommandReply&) { return SUCCESS; },
      [] {});
}

std::int32_t getSclCounts(std::uint16_t* high, std::uint16_t* low, std::uint32_t timeout) {
  return runCommand(
      CommandRequest(kGetCounts), kCountsReplyCapacity, kLowAt + 2, timeout,
      [&](const CommandReply& reply) {
        *high = reply.word(kHighAt);
        *low = reply.word(kLowAt);
        return SUCCESS;
      },
      [&] { *high = *low = 0; });
}

std::int32_t setSclFrequency(std::uint32_t hertz, std::uint32_t timeout) {
  // A frequency of 0 gives the quotient 0 and is refused here, before any division by it.
  const std::uint32_t period = referenceQuotient(hertz);
  if (!validPeriod(period)) return ERR_INVALID_SCL_FREQUENCY;
  // Both phases get half the period; an odd period loses one count.
  const auto half = static_cast<std::uint16_t>(period >> 1);
  return setSclCounts(half, half, timeout);
}

std::int32_t getSclFrequency(std::uint32_t* hertz, std::uint32_t timeout) {
  std::uint16_t high = 0;
  std::uint16_t low = 0;
  const std::int32_t code = getSclCounts(&high, &low, timeout);
  *hertz = code == SUCCESS ? referenceQuotient(std::uint32_t{high} + low) : 0;
  return code;
}

}  // namespace kav::i2c
