// Several simulated boards, each paced by full-speed USB frames (HostOptions::usb, one report
// per direction per 1 ms frame), driven at once: from one process, a thread per board, each on a
// board of its own (kavrilo_board_open, kavrilo_use_board); and from as many processes, each
// with its board on the process's connection. Every board runs sendtmc428 (a 5-byte request, a
// 3-byte reply: one polled frame a command) as fast as it goes.
//
// The boards run in a child process of their own, so that the CPU time measured is the
// library's alone. Counters: `per_s` aggregate commands per second, `of_limit` its share of N
// times the frame limit (1000 commands per second per board), `cpu_us` the library's CPU time
// per command (calling threads and readers; in the processes mode summed over the processes).
// The goal: one process reaches 95 % of N times the frame limit, at no more CPU per command than
// one process per board.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "forked_boards.h"
#include "host/simulated_board.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "run_directory.h"
#include "transport/app_registry.h"

namespace {

constexpr std::uint32_t kTimeout = 5000;
constexpr int kCommandsPerBoard = 2000;  // two seconds at the frame limit
constexpr double kFrameLimitPerBoard = 1000.0;

std::string serialOf(int board) { return "BOARDS-BENCH" + std::to_string(board); }

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool oneCommand() {
  std::uint8_t status = 0;
  return sendtmc428(1, 0x06, 0x00, 0x01, 0x23, &status, kTimeout) == SUCCESS;
}

// `count` simulated boards, each paced by the frames, in one child process.
std::vector<kav::sim::HostOptions> boardOptions(const std::string& runDirectory, int count) {
  std::vector<kav::sim::HostOptions> boards;
  for (int b = 0; b < count; ++b) {
    kav::sim::HostOptions options;
    options.runDirectory = runDirectory;
    options.manualClock = true;  // no ramp work: the bus alone sets the pace
    options.identity.serial = serialOf(b);
    options.usb = {true, 1};
    boards.push_back(options);
  }
  return boards;
}

// The library loaded in this process with a registry of the run's own.
struct LoadedLibrary {
  explicit LoadedLibrary(const std::string& suffix) {
    kav::transport::useRegistryNames("kavrilo-bench-boards-block-" + suffix,
                                     "kavrilo-bench-boards-mutex-" + suffix);
    kav::libraryLoad();
    enumdevices();
  }
  ~LoadedLibrary() {
    kav::libraryUnload();
    kav::transport::useDefaultRegistryNames();
  }
};

void setCounters(benchmark::State& state, int boards, double wall, double cpu) {
  const double done = static_cast<double>(boards) * kCommandsPerBoard;
  state.counters["boards"] = boards;
  state.counters["per_s"] = done / wall;
  state.counters["of_limit"] = done / wall / (boards * kFrameLimitPerBoard);
  state.counters["cpu_us"] = cpu / done * 1e6;
}

// N boards of their own in this process, a thread each.
void BM_OneProcess(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  kav::test::TemporaryRunDirectory dir;
  const kav::test::ForkedBoards boards(boardOptions(dir.path(), count));
  const LoadedLibrary library(std::to_string(::getpid()));
  std::vector<kavrilo_board*> open(static_cast<std::size_t>(count), nullptr);
  for (int b = 0; b < count; ++b) {
    if (kavrilo_board_open(serialOf(b).c_str(), 0, &open[static_cast<std::size_t>(b)]) != SUCCESS)
      return state.SkipWithError("open failed");
  }
  for (auto _ : state) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int b = 0; b < count; ++b) {
      threads.emplace_back([&, b] {
        kavrilo_use_board(open[static_cast<std::size_t>(b)]);
        if (!oneCommand()) failed = true;  // settled: the reader runs
        ++ready;
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kCommandsPerBoard; ++i)
          if (!oneCommand()) failed = true;
        kavrilo_use_board(nullptr);
      });
    }
    while (ready.load() < count) std::this_thread::yield();
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) return state.SkipWithError("a command failed");
    setCounters(state, count, wall, processCpuSeconds() - cpuStart);
  }
  for (kavrilo_board* board : open) kavrilo_board_close(board);
}

// One process per board, each with its board on the process's connection.
void BM_ProcessPerBoard(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  kav::test::TemporaryRunDirectory dir;
  const kav::test::ForkedBoards boards(boardOptions(dir.path(), count));
  const std::string suffix = std::to_string(::getpid());
  for (auto _ : state) {
    int ready[2];
    int go[2];
    int results[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(results) != 0)
      return state.SkipWithError("pipe");
    std::vector<pid_t> workers;
    for (int b = 0; b < count; ++b) {
      const pid_t worker = ::fork();
      if (worker == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        ::close(results[0]);
        double cpu = -1;
        {
          const LoadedLibrary library(suffix);
          bool ok = opendevicebyserial(serialOf(b).c_str()) == SUCCESS && oneCommand();
          const char up = 1;
          if (::write(ready[1], &up, 1) != 1) ::_exit(1);
          char start = 0;
          if (::read(go[0], &start, 1) != 0) ::_exit(1);  // the parent closes it: start
          const double cpuStart = processCpuSeconds();
          for (int i = 0; ok && i < kCommandsPerBoard; ++i) ok = oneCommand();
          if (ok) cpu = processCpuSeconds() - cpuStart;
          closedevice();
        }
        if (::write(results[1], &cpu, sizeof cpu) != sizeof cpu) ::_exit(1);
        ::_exit(0);
      }
      workers.push_back(worker);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ::close(results[1]);
    for (int b = 0; b < count; ++b) {
      char up = 0;
      if (::read(ready[0], &up, 1) != 1) return state.SkipWithError("a worker did not start");
    }
    const auto start = std::chrono::steady_clock::now();
    ::close(go[1]);
    double cpu = 0;
    bool failed = false;
    for (int b = 0; b < count; ++b) {
      double one = -1;
      if (::read(results[0], &one, sizeof one) != sizeof one || one < 0) failed = true;
      cpu += one;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (pid_t worker : workers) ::waitpid(worker, nullptr, 0);
    ::close(ready[0]);
    ::close(results[0]);
    if (failed) return state.SkipWithError("a worker failed");
    setCounters(state, count, wall, cpu);
  }
}

BENCHMARK(BM_OneProcess)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessPerBoard)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
