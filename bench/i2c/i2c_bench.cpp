// The longest I2C transactions through every layer (export, command, HidTransfer, reader thread,
// socket, simulated board with its 24C02), measured against the report ceiling: the payload of
// one report (60 bytes) times the round trips per second of a raw one-report ping-pong with the
// same simulated board, no library code in between.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/sim_client.h"
#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "transport/app_registry.h"

namespace {

constexpr std::uint32_t kTimeout = 5000;
constexpr const char* kSerial = "I2C-BENCH";
constexpr std::uint8_t kEeprom = 0xA0;
constexpr double kReportPayload = 60;

// Bytes per second of the report ceiling, once the ping-pong has run; 0 before.
double reportCeiling = 0;

struct Stack {
  Stack() {
    const std::string suffix = std::to_string(::getpid());
    kav::transport::useRegistryNames("kavrilo-bench-i2c-block-" + suffix,
                                     "kavrilo-bench-i2c-mutex-" + suffix);
    kav::libraryLoad();
    kav::sim::HostOptions options;
    options.runDirectory = dir.path();
    options.manualClock = true;  // the I2C bus needs no board time; no ramp work beside the bench
    options.identity.serial = kSerial;
    board = std::make_unique<kav::sim::SimulatedBoard>(options);
    enumdevices();
  }
  ~Stack() {
    closedevice();
    board.reset();
    kav::libraryUnload();
    kav::transport::useDefaultRegistryNames();
  }
  kav::test::TemporaryRunDirectory dir;
  std::unique_ptr<kav::sim::SimulatedBoard> board;
};

// Throughput of `payload` bytes per iteration over `elapsed`, and its share of the ceiling.
void reportAgainstCeiling(benchmark::State& state, std::size_t payload,
                          std::chrono::duration<double> elapsed) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload));
  if (reportCeiling > 0 && elapsed.count() > 0) {
    const double bytesPerSecond =
        static_cast<double>(state.iterations()) * static_cast<double>(payload) / elapsed.count();
    state.counters["of_ceiling"] = bytesPerSecond / reportCeiling;
  }
}

// One 65-byte report out (a 1-byte request), one reply report back.
void BM_RawReportPingPong(benchmark::State& state) {
  Stack stack;
  kav::sim::SimClient client(stack.board->devicePath());
  const std::vector<std::uint8_t> request = {0x44};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!client.sendMessage(request) || !client.receivePacket(static_cast<int>(kTimeout))) {
      state.SkipWithError("ping-pong failed");
      return;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double roundTrips = static_cast<double>(state.iterations());
  // The last run of the benchmark, the one reported, leaves its figure.
  if (elapsed.count() > 0) reportCeiling = roundTrips * kReportPayload / elapsed.count();
  state.counters["round_trips"] = benchmark::Counter(roundTrips, benchmark::Counter::kIsRate);
  state.counters["ceiling_bytes"] =
      benchmark::Counter(roundTrips * kReportPayload, benchmark::Counter::kIsRate);
}

void BM_WriteI2C1024(benchmark::State& state) {
  Stack stack;
  if (opendevicebyserial(kSerial) != SUCCESS) return state.SkipWithError("open failed");
  std::vector<std::uint8_t> data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  data[0] = 0x00;  // the 24C02's word address
  std::uint16_t status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (writei2c(kEeprom, data.data(), 1024, &status, kTimeout) != SUCCESS) {
      state.SkipWithError("writei2c failed");
      break;
    }
  }
  reportAgainstCeiling(state, 1024, std::chrono::steady_clock::now() - start);
}

void BM_ReadI2C1024(benchmark::State& state) {
  Stack stack;
  if (opendevicebyserial(kSerial) != SUCCESS) return state.SkipWithError("open failed");
  std::vector<std::uint8_t> data(1024);
  std::uint16_t status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::uint16_t count = 1024;
    if (readi2c(kEeprom, data.data(), &count, &status, kTimeout) != SUCCESS || count != 1024) {
      state.SkipWithError("readi2c failed");
      break;
    }
    benchmark::DoNotOptimize(data.data());
  }
  reportAgainstCeiling(state, 1024, std::chrono::steady_clock::now() - start);
}

// Benchmarks run in the order registered: the ping-pong first sets the ceiling.
BENCHMARK(BM_RawReportPingPong)->UseRealTime();
BENCHMARK(BM_WriteI2C1024)->UseRealTime();
BENCHMARK(BM_ReadI2C1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
