// The whole library (export, command, HidTransfer, reader thread, socket) against the simulated
// board paced by full-speed USB frames (HostOptions::usb): what share of the frame limit each kind
// of command reaches, and how much CPU the library spends per exchange while the bus sets the pace.
//
// The frame limit: a command whose request takes a reports and whose reply takes b needs
// a + b - 1 polled frames (the reply's first report may go in the frame of the request's last),
// and the next command's first report the frame after. The board runs in a child process, so that
// the CPU time of this process is the library's alone (the calling thread and the reader).
// Counters: `per_s` commands per second, `of_limit` the share of the frame limit, `cpu_of_wall`
// the process's CPU time over the wall time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "forked_boards.h"
#include "host/simulated_board.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "run_directory.h"
#include "transport/app_registry.h"

namespace {

constexpr std::uint32_t kTimeout = 5000;
constexpr const char* kSerial = "USB-BENCH";
constexpr std::uint8_t kEeprom = 0xA0;
constexpr std::uint16_t kI2cBytes = 1024;
constexpr int kReportPayload = 60;

int reportsFor(int messageBytes) {
  return messageBytes <= 0 ? 1 : (messageBytes + kReportPayload - 1) / kReportPayload;
}

// The simulated board, paced by the frames, in a child process of its own.
kav::sim::HostOptions boardOptions(const std::string& runDirectory, std::uint32_t intervalFrames) {
  kav::sim::HostOptions options;
  options.runDirectory = runDirectory;
  options.manualClock = true;  // no ramp work: the bus alone sets the pace
  options.identity.serial = kSerial;
  options.usb = {true, intervalFrames};
  return options;
}

struct Stack {
  explicit Stack(std::uint32_t intervalFrames) : board({boardOptions(dir.path(), intervalFrames)}) {
    const std::string suffix = std::to_string(::getpid());
    kav::transport::useRegistryNames("kavrilo-bench-usb-block-" + suffix,
                                     "kavrilo-bench-usb-mutex-" + suffix);
    kav::libraryLoad();
    enumdevices();
  }
  ~Stack() {
    closedevice();
    kav::libraryUnload();
    kav::transport::useDefaultRegistryNames();
  }
  kav::test::TemporaryRunDirectory dir;
  kav::test::ForkedBoards board;
};

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `commands` calls of `one` per iteration, each a command of `requestBytes` and
// `replyBytes`, over the frames of `intervalFrames`, and sets the counters.
void framed(benchmark::State& state, std::uint32_t intervalFrames, int commands, int requestBytes,
            int replyBytes, const std::function<bool()>& one) {
  Stack stack(intervalFrames);
  if (opendevicebyserial(kSerial) != SUCCESS) return state.SkipWithError("open failed");
  if (!one()) return state.SkipWithError("command failed");  // settled: the reader runs
  using Clock = std::chrono::steady_clock;
  const double cpuStart = processCpuSeconds();
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < commands; ++i) {
      if (!one()) return state.SkipWithError("command failed");
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = processCpuSeconds() - cpuStart;
  const double done = static_cast<double>(state.iterations()) * commands;
  const int frames = reportsFor(requestBytes) + reportsFor(replyBytes) - 1;
  const double limitSeconds = done * frames * intervalFrames * 1e-3;
  state.counters["per_s"] = done / wall;
  state.counters["of_limit"] = limitSeconds / wall;
  state.counters["cpu_of_wall"] = cpu / wall;
  state.counters["cpu_us"] = cpu / done * 1e6;
}

// sendtmc428: a 5-byte request, a 3-byte reply; one polled frame each.
void BM_FramedCommands(benchmark::State& state) {
  const auto interval = static_cast<std::uint32_t>(state.range(0));
  framed(state, interval, 100, 5, 3, [] {
    std::uint8_t status = 0;
    return sendtmc428(1, 0x06, 0x00, 0x01, 0x23, &status, kTimeout) == SUCCESS;
  });
}

// 1000 getxactual polls in a row: a 2-byte request, a 6-byte reply.
void BM_FramedGetxactualBurst1000(benchmark::State& state) {
  framed(state, 1, 1000, 2, 6, [] {
    std::uint8_t status = 0;
    std::int32_t x = 0;
    return getxactual(0, &status, &x, kTimeout) == SUCCESS;
  });
  state.SetItemsProcessed(state.iterations() * 1000);
}

std::vector<std::uint8_t> i2cData() {
  std::vector<std::uint8_t> data(kI2cBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  return data;
}

// A 1028-byte request (18 reports), a 6-byte reply.
void BM_FramedWriteI2C1024(benchmark::State& state) {
  const std::vector<std::uint8_t> data = i2cData();
  framed(state, 1, 10, 4 + kI2cBytes, 6, [&] {
    std::uint16_t status = 0;
    return writei2c(kEeprom, data.data(), kI2cBytes, &status, kTimeout) == SUCCESS;
  });
  state.SetBytesProcessed(state.iterations() * 10 * kI2cBytes);
}

// A 4-byte request, a 1030-byte reply (18 reports).
void BM_FramedReadI2C1024(benchmark::State& state) {
  std::vector<std::uint8_t> data(kI2cBytes);
  framed(state, 1, 10, 4, 6 + kI2cBytes, [&] {
    std::uint16_t status = 0;
    std::uint16_t count = kI2cBytes;
    return readi2c(kEeprom, data.data(), &count, &status, kTimeout) == SUCCESS &&
           count == kI2cBytes;
  });
  state.SetBytesProcessed(state.iterations() * 10 * kI2cBytes);
}

// bInterval 1 (every frame), 4, and 16 (slow frames: the reply watch must not spin through them).
BENCHMARK(BM_FramedCommands)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramedGetxactualBurst1000)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramedWriteI2C1024)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramedReadI2C1024)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
