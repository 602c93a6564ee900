// The one exchange behind every board command of the motion and I2C layers: build the request,
// hand it to HidTransfer with a zero-filled reply buffer of the command's capacity, check that the
// reply answers the request and carries every byte the command decodes, then decode it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kavrilo.h"

namespace kav {

// The longest command message either way: an I2C transfer of 1024 data bytes behind its 6-byte
// head (the write-then-read request, the read reply).
inline constexpr std::size_t kLongestCommandMessage = 1030;

// A request message: byte 0 the command code. Built front to back with the appenders, or byte by
// byte at fixed offsets with the length set; bytes that would not fit are dropped, so no caller
// can write past it.
struct CommandRequest {
  std::array<std::uint8_t, kLongestCommandMessage> bytes{};
  std::uint32_t length = 0;

  CommandRequest() = default;
  explicit CommandRequest(std::uint8_t code) noexcept { byte(code); }
  CommandRequest& byte(std::uint8_t value) noexcept;
  CommandRequest& word(std::uint16_t value) noexcept;  // least significant byte first
  CommandRequest& append(const std::uint8_t* data, std::size_t count) noexcept;
};

// The reply as it came back: every byte the board did not send, up to the end, reads as 0.
struct CommandReply {
  std::array<std::uint8_t, kLongestCommandMessage> bytes{};
  std::uint32_t length = 0;  // bytes stored

  std::uint8_t byte(std::size_t at) const noexcept { return at < bytes.size() ? bytes[at] : 0; }
  std::uint16_t word(std::size_t at) const noexcept {  // least significant byte first
    return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
  }
};

enum class CommandOutcome {
  Transport,   // HidTransfer's own code (a transport failure or a device error reply)
  Unanswered,  // nothing accepted, an empty reply or another command's echo
  Answered,    // the reply echoes the command code
};

// Sends `request` and stores at most `replyCapacity` reply bytes (capped at the longest message)
// in `reply`. `code` is HidTransfer's code on Transport, 0 otherwise.
CommandOutcome exchangeCommand(const CommandRequest& request, std::uint32_t replyCapacity,
                               std::uint32_t timeout, CommandReply& reply, std::int32_t& code);

// The whole command routine. `decodedLength` is how many reply bytes the command decodes: a count,
// or a function of the reply (for replies whose head says how much follows).
//   - a transport code comes back with no out parameter written;
//   - a reply that does not answer, or answers with fewer bytes than the command decodes, runs
//     `setFailureValues` and gives `unansweredCode` (ERR_UNKNOWN_RESULT unless the command has its
//     own);
//   - an answer goes to `decode`, whose result is the command's.
template <class DecodedLength, class Decode, class SetFailureValues>
std::int32_t runCommand(const CommandRequest& request, std::uint32_t replyCapacity,
                        const DecodedLength& decodedLength, std::uint32_t timeout, Decode&& decode,
                        SetFailureValues&& setFailureValues,
                        std::int32_t unansweredCode = ERR_UNKNOWN_RESULT) {
  CommandReply reply;
  std::int32_t code = 0;
  const CommandOutcome outcome = exchangeCommand(request, replyCapacity, timeout, reply, code);
  if (outcome == CommandOutcome::Transport) return code;
  std::size_t needed = 0;
  if (outcome == CommandOutcome::Answered) {
    if constexpr (std::is_invocable_v<const DecodedLength&, const CommandReply&>)
      needed = decodedLength(reply);
    else
      needed = static_cast<std::size_t>(decodedLength);
  }
  if (outcome == CommandOutcome::Unanswered || reply.length < needed) {
    setFailureValues();
    return unansweredCode;
  }
  return decode(reply);
}

}  // namespace kav
