/*
 * Numbers the published events and keeps the last 512 under one mutex, so a reader needs no more
 * than a sequence number. A viewer calls opening() once to get its number, then next() repeatedly
 * to advance it. close() is final: each later next() returns false.
 */
#include "event_hub.h"

#include <algorithm>

namespace kavcli::serve {

std::string sseEvent(const std::string& name, const Value& data) {
  return "event: " + name + "\ndata: " + toJson(data) + "\n\n";
}

void EventHub::publish(const std::string& name, const Value& data) {
  std::string text = sseEvent(name, data);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == "state") latestState_ = text;
    if (name == "board") latestBoard_ = text;
    events_.push_back({name == "state", std::move(text)});
    if (events_.size() > kKept) events_.pop_front();
    ++lastSeq_;
  }
  changed_.notify_all();
}

std::string EventHub::opening(std::uint64_t& seq) const {
  std::lock_guard<std::mutex> lock(mutex_);
  seq = lastSeq_;
  return "retry: 1000\n\n" + latestBoard_ + latestState_;
}

bool EventHub::next(std::uint64_t& seq, std::string& out, std::chrono::milliseconds wait) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return closed_ || lastSeq_ > seq; });
  if (closed_) return false;
  // With lastSeq_ at 600 and 512 events kept, firstKept is 89: a viewer at 50 resumes at 89 and
  // misses 51 to 88. After a plain timeout `from` lies past lastSeq_, so `out` stays unchanged and
  // the result is true.
  const std::uint64_t firstKept = lastSeq_ - events_.size() + 1;
  const std::uint64_t from = std::max(seq + 1, firstKept);
  std::uint64_t newestState = 0;
  for (std::uint64_t s = from; s <= lastSeq_; ++s)
    if (events_[static_cast<std::size_t>(s - firstKept)].state) newestState = s;
  for (std::uint64_t s = from; s <= lastSeq_; ++s) {
    const Event& event = events_[static_cast<std::size_t>(s - firstKept)];
    if (!event.state || s == newestState) out += event.text;
  }
  seq = lastSeq_;
  return true;
}

void EventHub::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace kavcli::serve
