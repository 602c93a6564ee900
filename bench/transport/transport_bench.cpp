// Round trips through HidTransfer beside a raw report ping-pong over the same transport, for a
// 5-byte echo and a 1030-byte reply, and closedevice on an idle open connection.
//
// Like for like: the raw ping-pong opens the board exactly as the connection does (the Linux
// platform's write session and read session on the board's SOCK_SEQPACKET socket, so the board
// sends every reply to the same two sessions), sends the same report on the write session and
// receives the reply's reports on the read session, with no library code in between. The
// `vs_raw` counter of a transfer is its time over that of the raw ping-pong with the same reply.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "kavrilo.h"
#include "library/lifecycle.h"
#include "platform/posix/posix_objects.h"
#include "scripted_board.h"
#include "transport/app_registry.h"
#include "transport/transfer.h"

namespace {

using kav::test::Bytes;

constexpr std::uint8_t kRequest[5] = {0x77, 0x26, 0x00, 0x01, 0x02};
constexpr std::uint32_t kTimeoutMs = 1000;

// Seconds per raw round trip by reply length, once the raw ping-pong has run.
std::map<std::uint32_t, double> rawSeconds;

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
  kav::test::SimDirectory dir;
  kav::test::ScriptedBoard board;
};

double secondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
}

void transferRoundTrip(benchmark::State& state, std::uint32_t replyLength) {
  Bench bench(replyLength);
  if (opendevicebyindex(0) != SUCCESS) return state.SkipWithError("open failed");
  std::vector<std::uint8_t> reply(std::max<std::uint32_t>(replyLength, sizeof kRequest));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::uint32_t accepted = 0, length = 0;
    const std::int32_t code = kav::HidTransfer(kRequest, sizeof kRequest, accepted, reply.data(),
                                               static_cast<std::uint32_t>(reply.size()), length, kTimeoutMs);
    if (code != SUCCESS) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::DoNotOptimize(length);
  }
  const double seconds = secondsPerIteration(state, std::chrono::steady_clock::now() - start);
  if (rawSeconds.count(replyLength) != 0) state.counters["vs_raw"] = seconds / rawSeconds[replyLength];
  closedevice();
}

// One report out on the write session, the reply's reports in on the read session.
void rawPingPong(benchmark::State& state, std::uint32_t replyLength) {
  Bench bench(replyLength);
  kav::platform::Platform& os = kav::platform::systemPlatform();
  const std::string path = bench.board.devicePath();
  const kav::platform::FileHandle writeSession = os.openOverlapped(path, kav::platform::Access::Write);
  const kav::platform::FileHandle readSession = os.openOverlapped(path, kav::platform::Access::Read);
  if (writeSession == kav::platform::FileHandle::None || readSession == kav::platform::FileHandle::None)
    return state.SkipWithError("open failed");
  const int out = kav::platform::posix::asDevice(writeSession)->fd.get();
  const int in = kav::platform::posix::asDevice(readSession)->fd.get();
  kav::transport::Report report;
  kav::transport::buildReport(kRequest, sizeof kRequest, 0, report);
  std::uint8_t input[kav::transport::kReportLength];
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bool ok = ::send(out, report.data(), report.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(report.size());
    bool last = false;
    while (ok && !last) {
      ok = ::recv(in, input, sizeof input, 0) == static_cast<ssize_t>(sizeof input);
      last = input[kav::transport::kLastChunkByte] != 0;
    }
    if (!ok) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  rawSeconds[replyLength] = secondsPerIteration(state, std::chrono::steady_clock::now() - start);
  os.closeFile(writeSession);
  os.closeFile(readSession);
}

void BM_RawReportPingPong(benchmark::State& state) { rawPingPong(state, 0); }
void BM_HidTransfer5ByteEcho(benchmark::State& state) { transferRoundTrip(state, 0); }
void BM_RawPingPong1030ByteReply(benchmark::State& state) { rawPingPong(state, 1030); }
void BM_HidTransfer1030ByteReply(benchmark::State& state) { transferRoundTrip(state, 1030); }

void BM_CloseDeviceIdle(benchmark::State& state) {
  Bench bench(0);
  for (auto _ : state) {
    state.PauseTiming();
    if (opendevicebyindex(0) != SUCCESS) state.SkipWithError("open failed");
    state.ResumeTiming();
    benchmark::DoNotOptimize(closedevice());
  }
}

// Benchmarks run in the order registered: each raw ping-pong first leaves its figure.
BENCHMARK(BM_RawReportPingPong)->UseRealTime();
BENCHMARK(BM_HidTransfer5ByteEcho)->UseRealTime();
BENCHMARK(BM_RawPingPong1030ByteReply)->UseRealTime();
BENCHMARK(BM_HidTransfer1030ByteReply)->UseRealTime();
BENCHMARK(BM_CloseDeviceIdle)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
