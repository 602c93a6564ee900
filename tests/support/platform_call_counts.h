// Counts the calls an exchange makes into the operating system, by the platform calls that stand
// for them: on Windows an event set is SetEvent, a wait WaitForSingleObject, a report write
// WriteFileEx with its alertable SleepEx and GetOverlappedResult, a read start ReadFileEx, a
// read sleep SleepEx, a read result GetOverlappedResult, a flush HidD_FlushQueue (unless the
// platform finds it has nothing to drop), a thread wake QueueUserAPC, a thread query
// GetExitCodeThread (the connection check before each exchange). The process's own wake-ups
// (platform/thread_wake.h: the reply to a sleeping transfer, an exchange to the parked reader)
// are counted beside them: a sleep that really sleeps is a system call (a futex under Linux and
// Wine), a ring is one only when it finds a sleeper. Installed with
// platform::usePlatform before the open, so that the connection's handles and its reader carry
// it. Header only, for the native benchmarks and the Windows test programs alike.
#pragma once
#include <atomic>
#include <cstdio>
#include <memory>

#include "forwarding_platform.h"
#include "platform/thread_wake.h"

namespace kav::test {

struct PlatformCallCounts {
  long eventSets = 0;
  long eventResets = 0;
  long eventWaits = 0;
  long reportWrites = 0;
  long flushes = 0;
  long threadWakes = 0;
  long threadQueries = 0;
  long readStarts = 0;
  long readSleeps = 0;
  long readResults = 0;
  long wakeRings = 0;   // ThreadWake::ring
  long wakeSleeps = 0;  // ThreadWake::sleep that slept

  // The calls into the system; a ring is not among them (see above).
  long total() const {
    return eventSets + eventResets + eventWaits + reportWrites + flushes + threadWakes +
           threadQueries + readStarts + readSleeps + readResults + wakeSleeps;
  }
  PlatformCallCounts operator-(const PlatformCallCounts& o) const {
    return {
        eventSets - o.eventSets,         eventResets - o.eventResets, eventWaits - o.eventWaits,
        reportWrites - o.reportWrites,   flushes - o.flushes,         threadWakes - o.threadWakes,
        threadQueries - o.threadQueries, readStarts - o.readStarts,   readSleeps - o.readSleeps,
        readResults - o.readResults,     wakeRings - o.wakeRings,     wakeSleeps - o.wakeSleeps};
  }
};

// One line: the calls per exchange of `counts` made over `exchanges` exchanges.
inline void printCallsPerExchange(const char* label, const PlatformCallCounts& counts,
                                  long exchanges) {
  const auto per = [exchanges](long n) {
    return static_cast<double>(n) / static_cast<double>(exchanges);
  };
  std::printf(
      "%s: %.2f calls per exchange: events set %.2f, reset %.2f, waited %.2f; report writes %.2f, "
      "flushes %.2f, "
      "thread wakes %.2f, thread queries %.2f; reads started %.2f, read sleeps %.2f, read results "
      "%.2f; own wake-ups rung %.2f, slept on %.2f\n",
      label, per(counts.total()), per(counts.eventSets), per(counts.eventResets),
      per(counts.eventWaits), per(counts.reportWrites), per(counts.flushes),
      per(counts.threadWakes), per(counts.threadQueries), per(counts.readStarts),
      per(counts.readSleeps), per(counts.readResults), per(counts.wakeRings),
      per(counts.wakeSleeps));
  std::fflush(stdout);
}

class CallCountingPlatform : public ForwardingPlatform {
 public:
  PlatformCallCounts counts() const {
    PlatformCallCounts c;
    c.eventSets = eventSets_.load();
    c.eventResets = eventResets_.load();
    c.eventWaits = eventWaits_.load();
    c.reportWrites = reportWrites_.load();
    c.flushes = flushes_.load();
    c.threadWakes = threadWakes_.load();
    c.threadQueries = threadQueries_.load();
    c.readStarts = readStarts_.load();
    c.readSleeps = readSleeps_.load();
    c.readResults = readResults_.load();
    const platform::ThreadWakeCounts wakes = platform::ThreadWake::counts();
    c.wakeRings = static_cast<long>(wakes.rings);
    c.wakeSleeps = static_cast<long>(wakes.sleeps);
    return c;
  }

  bool setEvent(EventHandle event) override {
    ++eventSets_;
    return ForwardingPlatform::setEvent(event);
  }
  bool resetEvent(EventHandle event) override {
    ++eventResets_;
    return ForwardingPlatform::resetEvent(event);
  }
  platform::WaitOutcome waitEvent(EventHandle event, std::uint32_t ms) override {
    ++eventWaits_;
    return ForwardingPlatform::waitEvent(event, ms);
  }
  platform::WriteOutcome writeReport(FileHandle file, EventHandle event, const std::uint8_t* report,
                                     std::uint32_t length, std::uint32_t timeout) override {
    ++reportWrites_;
    return ForwardingPlatform::writeReport(file, event, report, length, timeout);
  }
  bool flushInput(FileHandle file) override {
    ++flushes_;
    return ForwardingPlatform::flushInput(file);
  }
  bool wakeThread(ThreadHandle thread) override {
    ++threadWakes_;
    return ForwardingPlatform::wakeThread(thread);
  }
  bool threadExitCode(ThreadHandle thread, std::uint32_t& code) override {
    ++threadQueries_;
    return ForwardingPlatform::threadExitCode(thread, code);
  }
  std::unique_ptr<platform::ReportReader> reportReader(FileHandle file,
                                                       EventHandle event) override {
    return std::make_unique<Reader>(ForwardingPlatform::reportReader(file, event), *this);
  }

 private:
  class Reader : public ForwardingReader {
   public:
    Reader(std::unique_ptr<platform::ReportReader> inner, CallCountingPlatform& owner)
        : ForwardingReader(std::move(inner)), owner_(owner) {}
    bool start(std::uint8_t* buffer, std::uint32_t length) override {
      ++owner_.readStarts_;
      return ForwardingReader::start(buffer, length);
    }
    platform::SleepResult sleep(std::uint32_t ms) override {
      ++owner_.readSleeps_;
      return ForwardingReader::sleep(ms);
    }
    bool result(std::uint32_t& n) override {
      ++owner_.readResults_;
      return ForwardingReader::result(n);
    }

   private:
    CallCountingPlatform& owner_;
  };

  std::atomic<long> eventSets_{0}, eventResets_{0}, eventWaits_{0}, reportWrites_{0}, flushes_{0},
      threadWakes_{0}, threadQueries_{0}, readStarts_{0}, readSleeps_{0}, readResults_{0};
};

}  // namespace kav::test
