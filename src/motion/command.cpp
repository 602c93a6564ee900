/*
 * Performs one transfer and sorts its end into three outcomes from the transport code, the byte
 * counts and the echoed command byte; runCommand turns the outcome into the command's result.
 */
#include "motion/command.h"

#include <algorithm>

#include "transport/transfer.h"

namespace kav::motion {

Outcome exchange(const Request& request, std::uint32_t replyCapacity, std::uint32_t timeout,
                 Reply& reply, std::int32_t& code) {
  const std::uint32_t capacity =
      std::min<std::uint32_t>(replyCapacity, static_cast<std::uint32_t>(reply.bytes.size()));
  const std::uint32_t length =
      std::min<std::uint32_t>(request.length, static_cast<std::uint32_t>(request.bytes.size()));
  std::uint32_t accepted = 0;
  reply.length = 0;
  code = HidTransfer(request.bytes.data(), length, accepted, reply.bytes.data(), capacity,
                     reply.length, timeout);
  if (code != 0) return Outcome::Transport;
  // The length is tested as well as the echo, since byte 0 of a reply that never arrived still
  // holds the buffer's initial 0.
  if (accepted == 0 || reply.length == 0 || reply.bytes[0] != request.bytes[0]) {
    code = ERR_UNKNOWN_RESULT;
    return Outcome::Unanswered;
  }
  return Outcome::Answered;
}

}  // namespace kav::motion
