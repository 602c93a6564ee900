// A scripted stand-in for the board exchange: records every request and plays back the replies
// queued for it, cut to the reply capacity as the real exchange does.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "library/lifecycle.h"
#include "transport/transfer.h"

namespace kav::testing {

using Bytes = std::vector<std::uint8_t>;

struct ScriptedReply {
  std::int32_t code = 0;                  // a non-zero code ends the exchange with it
  Bytes bytes;                            // the reply message
  std::optional<std::uint32_t> accepted;  // default: the whole request
};

struct RecordedExchange {
  Bytes request;
  std::uint32_t replyCapacity;
  std::uint32_t timeout;
  bool replyBufferZeroed;
};

class ScriptedTransfer final : public Transfer {
 public:
  ScriptedTransfer() { useTransfer(this); }
  ~ScriptedTransfer() override { useTransfer(nullptr); }
  ScriptedTransfer(const ScriptedTransfer&) = delete;
  ScriptedTransfer& operator=(const ScriptedTransfer&) = delete;

  void answer(ScriptedReply reply) { script_.push_back(std::move(reply)); }

  std::int32_t exchange(const std::uint8_t* request, std::uint32_t requestLength,
                        std::uint32_t& accepted, std::uint8_t* reply, std::uint32_t replyCapacity,
                        std::uint32_t& replyLength, std::uint32_t timeout) override {
    exchanges.push_back({Bytes(request, request + requestLength), replyCapacity, timeout,
                         std::all_of(reply, reply + replyCapacity, [](auto b) { return b == 0; })});
    ScriptedReply next;
    if (!script_.empty()) {
      next = std::move(script_.front());
      script_.pop_front();
    }
    if (next.code != 0) return next.code;
    accepted = next.accepted.value_or(requestLength);
    replyLength = std::min<std::uint32_t>(static_cast<std::uint32_t>(next.bytes.size()), replyCapacity);
    std::copy_n(next.bytes.begin(), replyLength, reply);
    return 0;
  }

  std::vector<RecordedExchange> exchanges;

 private:
  std::deque<ScriptedReply> script_;
};

// A test name made of a case's index and the words of its description.
inline std::string caseName(std::size_t index, const char* words) {
  std::string name = std::to_string(index) + "_";
  for (const char* p = words; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Every motion test starts from the divisor cache's defaults.
class MotionTest : public ::testing::Test {
 protected:
  void SetUp() override { motion::onLibraryLoad(); }
  void TearDown() override { motion::onLibraryLoad(); }
  ScriptedTransfer board;
};

}  // namespace kav::testing
