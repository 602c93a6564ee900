// The one exchange behind every board command: build the request, hand it to HidTransfer with
// a zero-filled reply buffer of the command's size, check that the reply answers it, decode.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "kavrilo.h"

namespace kav::motion {

inline constexpr std::size_t kLongestRequest = 12;  // 'h'
inline constexpr std::size_t kLongestReply = 20;    // 'l'

struct Request {
  std::array<std::uint8_t, kLongestRequest> bytes{};
  std::uint32_t length = 0;
};

struct Reply {
  std::array<std::uint8_t, kLongestReply> bytes{};  // bytes the board did not send read as 0
  std::uint32_t length = 0;
};

enum class Outcome { Transport, Unanswered, Answered };

// Exchanges `request` (its byte 0 the command code) and reports which of the three ends it met:
// a transport code in `code`; a reply that does not answer (nothing accepted, empty, other
// echo), `code` ERR_UNKNOWN_RESULT; or an answer in `reply`, `code` 0.
Outcome exchange(const Request& request, std::uint32_t replyCapacity, std::uint32_t timeout,
                 Reply& reply, std::int32_t& code);

// The whole command routine. A transport code comes back with no out parameter written; an
// unanswered request runs `setFailureValues` and gives ERR_UNKNOWN_RESULT; an answer goes to
// `decode`, whose result is the command's.
template <class Decode, class SetFailureValues>
std::int32_t runCommand(const Request& request, std::uint32_t replyCapacity,
                        std::uint32_t timeout, Decode&& decode,
                        SetFailureValues&& setFailureValues) {
  Reply reply;
  std::int32_t code = 0;
  switch (exchange(request, replyCapacity, timeout, reply, code)) {
    case Outcome::Transport:
      return code;
    case Outcome::Unanswered:
      setFailureValues();
      return code;
    case Outcome::Answered:
      break;
  }
  return decode(reply);
}

}  // namespace kav::motion
