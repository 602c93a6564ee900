// Round trips through HidTransfer beside a raw report ping-pong over the same transport, for a
// 5-byte echo and a 1030-byte reply; the 5-byte echo also as a whole export (`sendtmc428`: the
// export's guard and lock, the command routine, HidTransfer); closedevice on an idle open
// connection; and the export guard alone, with the library lock free.
//
// Like for like: the raw ping-pong opens the board exactly as the connection does (the Linux
// platform's write session and read session on the board's SOCK_SEQPACKET socket, so the board
// sends every reply to the same two sessions), sends the same report on the write session and
// receives the reply's reports on the read session, with no library code in between. Counters:
// `raw_us` and `transfer_us` (or `export_us`) per round trip, and `vs_raw`, that time over the
// raw one.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "kavrilo.h"
#include "library/export_guard.h"
#include "library/lifecycle.h"
#include "platform/posix/posix_objects.h"
#include "platform_call_counts.h"
#include "scripted_board.h"
#include "transport/app_registry.h"
#include "transport/transfer.h"

namespace {

using kav::test::Bytes;

constexpr std::uint8_t kRequest[5] = {0x77, 0x26, 0x00, 0x01, 0x02};
constexpr std::uint32_t kTimeoutMs = 1000;
constexpr int kBlock = 200;  // round trips per timed block

using Clock = std::chrono::steady_clock;

// The echoing board: the request back, or `replyLength` bytes when that is not 0.
kav::test::ScriptedBoard::Script echo(std::uint32_t replyLength) {
  if (replyLength == 0) return {};
  return [replyLength](const Bytes&) { return kav::test::replyReports(Bytes(replyLength, 0x5A)); };
}

struct Bench {
  explicit Bench(std::uint32_t replyLength) : board(dir, {}, echo(replyLength)) {
    kav::transport::useRegistryNames("kavrilo-bench-block-" + std::to_string(::getpid()),
                                     "kavrilo-bench-mutex-" + std::to_string(::getpid()));
    kav::transport::onLibraryLoad();
    enumdevices();
  }
  ~Bench() { kav::transport::onLibraryUnload(); }
  kav::test::TemporaryRunDirectory dir;
  kav::test::ScriptedBoard board;
};

// A block of transfers through an open connection; false if one failed.
bool transferBlock(std::uint32_t replyLength, Clock::duration& elapsed) {
  if (opendevicebyindex(0) != SUCCESS) return false;
  std::vector<std::uint8_t> reply(std::max<std::uint32_t>(replyLength, sizeof kRequest));
  bool ok = true;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBlock && ok; ++i) {
    std::uint32_t accepted = 0, length = 0;
    ok = kav::HidTransfer(kRequest, sizeof kRequest, accepted, reply.data(),
                          static_cast<std::uint32_t>(reply.size()), length, kTimeoutMs) == SUCCESS;
  }
  elapsed += Clock::now() - start;
  closedevice();
  return ok;
}

// A block of `sendtmc428` calls (motor 1, register 0x06: the request kRequest) through an open
// connection; false if one failed.
bool exportBlock(std::uint32_t, Clock::duration& elapsed) {
  if (opendevicebyindex(0) != SUCCESS) return false;
  bool ok = true;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBlock && ok; ++i) {
    std::uint8_t status = 0;
    ok = sendtmc428(1, 0x06, kRequest[2], kRequest[3], kRequest[4], &status, kTimeoutMs) == SUCCESS;
  }
  elapsed += Clock::now() - start;
  closedevice();
  return ok;
}

// A block of raw round trips: one report out on a write session, the reply's reports in on a
// read session, both opened as the connection opens them; false if one failed.
bool rawBlock(const std::string& path, Clock::duration& elapsed) {
  kav::platform::Platform& os = kav::platform::systemPlatform();
  const kav::platform::FileHandle writeSession =
      os.openOverlapped(path, kav::platform::Access::Write);
  const kav::platform::FileHandle readSession =
      os.openOverlapped(path, kav::platform::Access::Read);
  bool ok = writeSession != kav::platform::FileHandle::None &&
            readSession != kav::platform::FileHandle::None;
  if (ok) {
    const int out = kav::platform::posix::asDevice(writeSession)->fd.get();
    const int in = kav::platform::posix::asDevice(readSession)->fd.get();
    // A reply that never comes fails the run instead of stopping it.
    const timeval wait{static_cast<time_t>(kTimeoutMs / 1000), 0};
    ok = ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
    kav::transport::Report report;
    kav::transport::buildReport(kRequest, sizeof kRequest, 0, report);
    std::uint8_t input[kav::transport::kReportLength];
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBlock && ok; ++i) {
      ok = ::send(out, report.data(), report.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(report.size());
      for (bool last = false; ok && !last;) {
        ok = ::recv(in, input, sizeof input, 0) == static_cast<ssize_t>(sizeof input);
        last = input[kav::transport::kLastChunkByte] != 0;
      }
    }
    elapsed += Clock::now() - start;
  }
  if (writeSession != kav::platform::FileHandle::None) os.closeFile(writeSession);
  if (readSession != kav::platform::FileHandle::None) os.closeFile(readSession);
  return ok;
}

// Blocks of raw round trips and of transfers (or exports) take turns with the same board, so that both meet
// the same state of the machine; the open and close between blocks are not timed.
using Block = bool (*)(std::uint32_t replyLength, Clock::duration& elapsed);
void besideRaw(benchmark::State& state, std::uint32_t replyLength, Block block,
               const char* counter) {
  Bench bench(replyLength);
  Clock::duration raw{}, transfer{};
  for (auto _ : state) {
    if (!rawBlock(bench.board.devicePath(), raw) || !block(replyLength, transfer)) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
  const double roundTrips = static_cast<double>(state.iterations()) * kBlock;
  const auto microseconds = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / roundTrips;
  };
  state.counters["raw_us"] = microseconds(raw);
  state.counters[counter] = microseconds(transfer);
  state.counters["vs_raw"] = microseconds(transfer) / microseconds(raw);
}

void BM_HidTransfer5ByteEcho(benchmark::State& state) {
  besideRaw(state, 0, transferBlock, "transfer_us");
}
void BM_HidTransfer1030ByteReply(benchmark::State& state) {
  besideRaw(state, 1030, transferBlock, "transfer_us");
}
void BM_Export5ByteEcho(benchmark::State& state) { besideRaw(state, 0, exportBlock, "export_us"); }

// The platform calls per transfer (events set, reset and waited, report writes, flushes, read
// starts, sleeps and results), counted by a forwarding platform installed before the open.
void platformCallsPerTransfer(benchmark::State& state, std::uint32_t replyLength) {
  kav::test::CallCountingPlatform counting;
  kav::platform::usePlatform(&counting);
  {
    Bench bench(replyLength);
    std::vector<std::uint8_t> reply(std::max<std::uint32_t>(replyLength, sizeof kRequest));
    const auto one = [&] {
      std::uint32_t accepted = 0, length = 0;
      return kav::HidTransfer(kRequest, sizeof kRequest, accepted, reply.data(),
                              static_cast<std::uint32_t>(reply.size()), length,
                              kTimeoutMs) == SUCCESS;
    };
    if (opendevicebyindex(0) != SUCCESS || !one()) {
      state.SkipWithError("open failed");
    } else {
      const kav::test::PlatformCallCounts before = counting.counts();
      for (auto _ : state) {
        if (!one()) {
          state.SkipWithError("transfer failed");
          break;
        }
      }
      const kav::test::PlatformCallCounts c = counting.counts() - before;
      const auto per = [&](long n) {
        return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
      };
      state.counters["calls"] = per(c.total());
      state.counters["ev_set"] = per(c.eventSets);
      state.counters["ev_reset"] = per(c.eventResets);
      state.counters["ev_wait"] = per(c.eventWaits);
      state.counters["writes"] = per(c.reportWrites);
      state.counters["flushes"] = per(c.flushes);
      state.counters["th_query"] = per(c.threadQueries);
      state.counters["rd_start"] = per(c.readStarts);
      state.counters["rd_sleep"] = per(c.readSleeps);
      state.counters["rd_result"] = per(c.readResults);
      state.counters["wake_ring"] = per(c.wakeRings);
      state.counters["wake_sleep"] = per(c.wakeSleeps);
    }
    closedevice();
  }
  kav::platform::usePlatform(nullptr);
}

void BM_PlatformCalls5ByteEcho(benchmark::State& state) { platformCallsPerTransfer(state, 0); }
void BM_PlatformCalls1030ByteReply(benchmark::State& state) {
  platformCallsPerTransfer(state, 1030);
}

void BM_CloseDeviceIdle(benchmark::State& state) {
  Bench bench(0);
  for (auto _ : state) {
    state.PauseTiming();
    if (opendevicebyindex(0) != SUCCESS) state.SkipWithError("open failed");
    state.ResumeTiming();
    benchmark::DoNotOptimize(closedevice());
  }
}

// The export guard of a board command with the library lock free: what every export adds to
// its routine for being callable from several threads.
void BM_ExportGuardFreeLock(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(kav::boardCommand(kTimeoutMs, [] { return std::int32_t{SUCCESS}; }));
}

BENCHMARK(BM_HidTransfer5ByteEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HidTransfer1030ByteReply)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export5ByteEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformCalls5ByteEcho)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlatformCalls1030ByteReply)
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloseDeviceIdle)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportGuardFreeLock);

}  // namespace

BENCHMARK_MAIN();
