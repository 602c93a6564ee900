/*
 * Turns one table row into one exchange with the board. runBoardCommand builds the request field
 * by field, then hands runCommand two callbacks: one decodes a reply into the out values, the
 * other fills them with the row's unanswered value. Arguments and out values pair with the row's
 * fields by position, so the order in the table is part of each command's contract.
 */
#include "motion/board_command.h"

#include <algorithm>

#include "motion/bit_fields.h"
#include "motion/conversions.h"
#include "motion/divisor_cache.h"
#include "transport/command_exchange.h"

namespace kav::motion {
namespace {

std::uint32_t fieldValue(const RequestField& field, std::uint8_t motor, std::uint32_t arg) {
  switch (field.source) {
    case Source::Selector: return motorSelector(motor);
    // Only the low 16 bits of the argument count, read as signed Hz: 0xFFFF means -1.
    case Source::Velocity: {
      const DivisorCache& cache = divisorCache();
      return static_cast<std::uint32_t>(
          vmaxCalc(asInt16(arg), cache.clockFrequency, cache.pulseDiv[cacheEntry(motor)]));
    }
    case Source::Argument: break;
  }
  return arg;
}

void place(CommandRequest& request, const RequestField& field, std::uint32_t value) {
  // Masking precedes the shift: with mask 1 and shift 7, argument 3 gives 0x80. Fields may share a
  // byte because the result is OR-ed in, which needs bytes that start at zero.
  const std::uint32_t placed = (value & field.mask) << field.shift;
  for (unsigned i = 0; i < field.size; ++i) {
    // For a big-endian field of size 3, i = 0 takes significance 2, so 0x012345 goes out as 01 23
    // 45.
    const unsigned significance = field.littleEndian ? i : field.size - 1u - i;
    const std::size_t at = std::size_t{field.offset} + i;
    if (at < request.bytes.size())
      request.bytes[at] |= static_cast<std::uint8_t>(placed >> (8 * significance));
  }
}

std::uint32_t replyValue(const CommandReply& reply, const ReplyField& field) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < field.size; ++i) {
    const std::size_t at = std::size_t{field.offset} + i;
    if (at < reply.bytes.size()) value |= std::uint32_t{reply.bytes[at]} << (8 * i);
  }
  return value;
}

// The reply bytes the command decodes: the echo, the EEPROM outcome byte if it has one, and every
// out value's bytes.
std::uint32_t decodedLength(const BoardCommand& command) {
  // The furthest field end wins: a two-byte value at offset 6 makes it 8.
  std::uint32_t length = command.outcomeFailure != 0 ? 2 : 1;
  for (std::size_t i = 0; i < command.replyFieldCount; ++i)
    length = std::max<std::uint32_t>(
        length, std::uint32_t{command.reply[i].offset} + command.reply[i].size);
  return length;
}

void storeAll(std::initializer_list<OutParam> outs, std::uint32_t value) {
  for (const OutParam& out : outs) out.store(value);
}

}  // namespace

std::int32_t runBoardCommand(const BoardCommand& command, std::uint8_t motor,
                             std::initializer_list<Arg> args, std::initializer_list<OutParam> outs,
                             std::uint32_t timeout) {
  CommandRequest request;
  request.bytes[0] = command.code;
  request.length = command.requestLength;
  const Arg* arg = args.begin();
  for (std::size_t i = 0; i < command.requestFieldCount; ++i) {
    const RequestField& field = command.request[i];
    std::uint32_t argBits = 0;
    // A selector field consumes no argument; fields beyond the last argument are sent as 0.
    if (field.source != Source::Selector && arg != args.end()) argBits = (arg++)->bits;
    place(request, field, fieldValue(field, motor, argBits));
  }
  return runCommand(
      request, command.replyCapacity, decodedLength(command), timeout,
      [&](const CommandReply& reply) {
        if (command.outcomeFailure != 0 && reply.bytes[1] != 0) {
          storeAll(outs, 0);
          return command.outcomeFailure;
        }
        const OutParam* out = outs.begin();
        // Stops at the shorter list, so surplus out values stay untouched.
        for (std::size_t i = 0; i < command.replyFieldCount && out != outs.end(); ++i, ++out)
          out->store(replyValue(reply, command.reply[i]));
        return 0;
      },
      [&] { storeAll(outs, command.unansweredValue); });
}

}  // namespace kav::motion
