// A stand-in for the board exchange: records every request and answers with one scripted reply.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "transport/transfer.h"

namespace kav::test {

using Bytes = std::vector<std::uint8_t>;

struct ScriptedAnswer {
  std::int32_t code = 0;                   // non-zero: the exchange fails with this code
  Bytes reply;                             // cut to the caller's capacity, as the transport does
  std::optional<std::uint32_t> accepted;  // default: the whole request
};

struct RecordedExchange {
  Bytes request;
  std::uint32_t replyCapacity = 0;
  std::uint32_t timeout = 0;
  bool replyBufferZeroed = false;
};

// Installed for the lifetime of the object.
class ScriptedTransfer final : public Transfer {
 public:
  ScriptedTransfer() { useTransfer(this); }
  ~ScriptedTransfer() override { useTransfer(nullptr); }
  ScriptedTransfer(const ScriptedTransfer&) = delete;
  ScriptedTransfer& operator=(const ScriptedTransfer&) = delete;

  ScriptedAnswer answer;
  std::vector<RecordedExchange> exchanges;

  std::int32_t exchange(const std::uint8_t* request, std::uint32_t requestLength,
                        std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                        std::uint32_t& replyLength, std::uint32_t timeout) override {
    exchanges.push_back({Bytes(request, request + requestLength), replyCapacity, timeout,
                         std::all_of(reply, reply + replyCapacity, [](std::uint8_t b) { return b == 0; })});
    if (answer.code != 0) return answer.code;
    accepted = answer.accepted.value_or(requestLength);
    replyLength = static_cast<std::uint32_t>(std::min<std::size_t>(answer.reply.size(), replyCapacity));
    std::copy_n(answer.reply.begin(), replyLength, reply);
    return 0;
  }
};

// `head` followed by `tail`.
inline Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// `count` bytes that differ from their neighbours and from 0.
inline Bytes pattern(std::size_t count, std::uint8_t seed = 1) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (seed + i * 7) % 251);
  return bytes;
}

}  // namespace kav::test
