// Round trips through HidTransfer beside a raw report ping-pong over the same socket transport,
// a 1030-byte reply, and closedevice on an idle open connection.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kavrilo.h"
#include "library/lifecycle.h"
#include "platform/posix/posix_objects.h"
#include "scripted_board.h"
#include "transport/app_registry.h"
#include "transport/transfer.h"

namespace {

using kav::test::Bytes;

struct Bench {
  Bench(kav::test::ScriptedBoard::Script script = {}) : board(dir, {}, std::move(script)) {
    kav::transport::useRegistryNames("kavrilo-bench-block-" + std::to_string(::getpid()),
                                     "kavrilo-bench-mutex-" + std::to_string(::getpid()));
    kav::transport::onLibraryLoad();
    enumdevices();
  }
  ~Bench() { kav::transport::onLibraryUnload(); }
  kav::test::SimDirectory dir;
  kav::test::ScriptedBoard board;
};

void transferRoundTrip(benchmark::State& state, std::uint32_t replyLength) {
  Bench bench(replyLength == 0 ? kav::test::ScriptedBoard::Script{}
                               : [replyLength](const Bytes&) { return kav::test::replyReports(Bytes(replyLength, 0x5A)); });
  if (opendevicebyindex(0) != SUCCESS) state.SkipWithError("open failed");
  const std::uint8_t request[5] = {0x77, 0x26, 0x00, 0x01, 0x02};
  std::vector<std::uint8_t> reply(std::max<std::uint32_t>(replyLength, 5));
  for (auto _ : state) {
    std::uint32_t accepted = 0, length = 0;
    const std::int32_t code = kav::HidTransfer(request, 5, accepted, reply.data(), static_cast<std::uint32_t>(reply.size()),
                                               length, 1000);
    if (code != SUCCESS) state.SkipWithError("transfer failed");
    benchmark::DoNotOptimize(length);
  }
  closedevice();
}

void BM_HidTransfer5ByteEcho(benchmark::State& state) { transferRoundTrip(state, 0); }
void BM_HidTransfer1030ByteReply(benchmark::State& state) { transferRoundTrip(state, 1030); }

// The same board and socket transport, one report each way, with no library code.
void BM_RawReportPingPong(benchmark::State& state) {
  Bench bench;
  kav::platform::posix::Fd fd = kav::platform::posix::connectSimulatedBoard(bench.board.devicePath());
  const std::uint8_t request[5] = {0x77, 0x26, 0x00, 0x01, 0x02};
  kav::transport::Report report;
  kav::transport::buildReport(request, 5, 0, report);
  std::uint8_t in[65];
  for (auto _ : state) {
    if (::send(fd.get(), report.data(), report.size(), 0) != 65 || ::recv(fd.get(), in, sizeof in, 0) != 65)
      state.SkipWithError("ping-pong failed");
  }
}

void BM_CloseDeviceIdle(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    if (opendevicebyindex(0) != SUCCESS) state.SkipWithError("open failed");
    state.ResumeTiming();
    benchmark::DoNotOptimize(closedevice());
  }
}

BENCHMARK(BM_HidTransfer5ByteEcho)->UseRealTime();
BENCHMARK(BM_RawReportPingPong)->UseRealTime();
BENCHMARK(BM_HidTransfer1030ByteReply)->UseRealTime();
BENCHMARK(BM_CloseDeviceIdle)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
