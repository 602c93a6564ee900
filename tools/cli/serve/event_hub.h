// The live stream's source: the poll and the actions publish events, each viewer's stream reads
// them at its own pace. A viewer that falls behind skips to the events still kept; nobody who
// publishes ever waits for a viewer.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "output.h"

namespace kavcli::serve {

// One Server-Sent Event: "event: NAME\ndata: JSON\n\n".
std::string sseEvent(const std::string& name, const Value& data);

class EventHub {
 public:
  // `state` and `board` events also stay as the latest of their kind, which a new viewer gets
  // first; every event joins the queue of the last kKept.
  void publish(const std::string& name, const Value& data);

  // Where a new viewer starts: the latest state and board events, and the sequence number after
  // which it reads.
  std::string opening(std::uint64_t& seq) const;

  // Waits up to `wait` for events after `seq` and appends them, of the state events only the
  // newest (a viewer that fell behind needs no stale positions); false once the hub is closed.
  bool next(std::uint64_t& seq, std::string& out, std::chrono::milliseconds wait) const;

  // Ends every stream (the server stops).
  void close();

  static constexpr std::size_t kKept = 512;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  struct Event {
    bool state;
    std::string text;
  };
  std::deque<Event> events_;   // the last kKept, the newest at the back
  std::uint64_t lastSeq_ = 0;  // the sequence number of events_.back()
  std::string latestState_;
  std::string latestBoard_;
  bool closed_ = false;
};

}  // namespace kavcli::serve
