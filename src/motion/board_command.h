// Board commands described by a table row: where each argument goes in the request, which reply
// byte carries an EEPROM outcome, which reply bytes are the out values. One routine runs them all.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "motion/out_param.h"

namespace kav::motion {

enum class Source : std::uint8_t {
  Selector,  // the motor selector of the command's motor number
  Argument,  // the next argument
  Velocity,  // the next argument, Hz converted to a velocity register value for the motor
};

// (value AND mask) shifted left by `shift`, OR-ed into `size` request bytes from `offset` on,
// most significant byte first unless `littleEndian`.
struct RequestField {
  Source source;
  std::uint8_t offset;
  std::uint8_t size;
  bool littleEndian;
  std::uint32_t mask;
  std::uint8_t shift;
};

// An out value: `size` (1 or 2) reply bytes from `offset` on, least significant byte first.
struct ReplyField {
  std::uint8_t offset;
  std::uint8_t size;
};

inline constexpr std::size_t kMostRequestFields = 5;
inline constexpr std::size_t kMostReplyFields = 3;

struct BoardCommand {
  std::uint8_t code;
  std::uint8_t requestLength;
  std::uint8_t replyCapacity;
  std::size_t requestFieldCount;
  std::array<RequestField, kMostRequestFields> request;
  // The code for a non-zero EEPROM outcome in reply byte 1; 0 when that byte is no outcome.
  std::int32_t outcomeFailure;
  std::size_t replyFieldCount;
  std::array<ReplyField, kMostReplyFields> reply;
  std::uint8_t unansweredValue;  // what the out values hold after a reply that does not answer
};

// Runs `command` for `motor` (0 for commands without one) with `args` in the order of its
// request fields. Out values: untouched on a transport code; the command's unanswered value on
// ERR_UNKNOWN_RESULT; 0 on an EEPROM failure.
std::int32_t runBoardCommand(const BoardCommand& command, std::uint8_t motor,
                             std::initializer_list<Arg> args, std::initializer_list<OutParam> outs,
                             std::uint32_t timeout);

}  // namespace kav::motion
