#include "i2c/scl_clock.h"

#include "i2c/command.h"
#include "kavrilo.h"

namespace kav::i2c {
namespace {

enum Command : std::uint8_t {
  kSetCounts = 0x43,  // 'C'
  kGetCounts = 0x44,  // 'D'
};

constexpr std::size_t kCountsReplyCapacity = 6;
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
  Request request(kSetCounts);
  request.byte(0).word(high).word(low);
  const Reply reply = exchange(request, kCountsReplyCapacity, timeout);
  if (reply.transportCode != 0) return reply.transportCode;
  return reply.answered ? SUCCESS : ERR_UNKNOWN_RESULT;
}

std::int32_t getSclCounts(std::uint16_t* high, std::uint16_t* low, std::uint32_t timeout) {
  const Reply reply = exchange(Request(kGetCounts), kCountsReplyCapacity, timeout);
  if (reply.transportCode != 0) return reply.transportCode;
  *high = reply.answered ? reply.word(kHighAt) : 0;
  *low = reply.answered ? reply.word(kLowAt) : 0;
  return reply.answered ? SUCCESS : ERR_UNKNOWN_RESULT;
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
