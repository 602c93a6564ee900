// A stand-in for the board exchange behind the command layers: records every request and answers
// it with the next queued reply, or with the standing answer once the queue is empty. Replies are
// cut to the caller's capacity, as the real exchange does.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "transport/transfer.h"

namespace kav::test {

using Bytes = std::vector<std::uint8_t>;

struct ScriptedReply {
  std::int32_t code = 0;                  // non-zero: the exchange fails with this code
  Bytes bytes;                            // the reply message
  std::optional<std::uint32_t> accepted;  // default: the whole request
};

struct RecordedExchange {
  Bytes request;
  std::uint32_t replyCapacity = 0;
  std::uint32_t timeout = 0;
  bool replyBufferZeroed = false;
};

// Installed as the command layers' transfer for the lifetime of the object.
class ScriptedTransfer final : public Transfer {
 public:
  ScriptedTransfer() { useTransfer(this); }
  ~ScriptedTransfer() override { useTransfer(nullptr); }
  ScriptedTransfer(const ScriptedTransfer&) = delete;
  ScriptedTransfer& operator=(const ScriptedTransfer&) = delete;

  // The reply to every exchange that finds the queue empty; by default an empty reply.
  ScriptedReply answer;
  // Queues the reply to one exchange, ahead of the standing answer.
  void queue(ScriptedReply reply) { queued_.push_back(std::move(reply)); }

  std::vector<RecordedExchange> exchanges;

  std::int32_t exchange(const std::uint8_t* request, std::uint32_t requestLength,
                        std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                        std::uint32_t& replyLength, std::uint32_t timeout) override {
    exchanges.push_back(
        {Bytes(request, request + requestLength), replyCapacity, timeout,
         std::all_of(reply, reply + replyCapacity, [](std::uint8_t b) { return b == 0; })});
    ScriptedReply next = answer;
    if (!queued_.empty()) {
      next = std::move(queued_.front());
      queued_.pop_front();
    }
    if (next.code != 0) return next.code;
    accepted = next.accepted.value_or(requestLength);
    replyLength =
        static_cast<std::uint32_t>(std::min<std::size_t>(next.bytes.size(), replyCapacity));
    std::copy_n(next.bytes.begin(), replyLength, reply);
    return 0;
  }

 private:
  std::deque<ScriptedReply> queued_;
};

}  // namespace kav::test
