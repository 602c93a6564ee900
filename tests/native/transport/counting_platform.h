// A platform that counts the input reports the reader thread has dealt with, so that a test can
// wait until a report sent outside any exchange has been dropped before it starts the next one,
// and that can run a step after each flush of the input queue (a board that answers in the moment
// between the drain before a request and the request's write).
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "forwarding_platform.h"

namespace kav::test {

class CountingPlatform : public ForwardingPlatform {
 public:
  class Reader : public ForwardingReader {
   public:
    Reader(std::unique_ptr<platform::ReportReader> inner, CountingPlatform& owner)
        : ForwardingReader(std::move(inner)), owner_(owner) {}
    // The reader starts its next read only once it has dealt with the last report.
    bool start(std::uint8_t* buffer, std::uint32_t length) override {
      {
        const std::lock_guard<std::mutex> guard(owner_.lock);
        ++owner_.starts;
        owner_.changed.notify_all();
      }
      return ForwardingReader::start(buffer, length);
    }
    platform::SleepResult sleep(std::uint32_t milliseconds) override {
      const platform::SleepResult slept = ForwardingReader::sleep(milliseconds);
      if (slept == platform::SleepResult::Completed) {
        const std::lock_guard<std::mutex> guard(owner_.lock);
        ++owner_.received;
        owner_.changed.notify_all();
      }
      return slept;
    }

   private:
    CountingPlatform& owner_;
  };
  std::unique_ptr<platform::ReportReader> reportReader(FileHandle file,
                                                       EventHandle event) override {
    return std::make_unique<Reader>(os.reportReader(file, event), *this);
  }
  bool flushInput(FileHandle file) override {
    const bool flushed = os.flushInput(file);
    if (afterFlush) afterFlush();
    return flushed;
  }
  std::function<void()> afterFlush;

  // The reports the reader has dealt with so far (its first read may not have started yet).
  int reads() {
    const std::lock_guard<std::mutex> guard(lock);
    return starts > 0 ? starts - 1 : 0;
  }
  // Waits until the reader has dealt with `count` reports in all; false after 5 s.
  bool awaitReads(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(5), [&] { return starts > count; });
  }
  // Waits until the reader has received `count` reports in all (it may not have judged the last
  // one yet); false after 5 s.
  bool awaitReceived(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(5), [&] { return received >= count; });
  }
  int receivedSoFar() {
    const std::lock_guard<std::mutex> guard(lock);
    return received;
  }
  std::mutex lock;
  std::condition_variable changed;
  int starts = 0;
  int received = 0;
};

}  // namespace kav::test
