// The soak: mixed commands through the library (motion registers, position reads, I2C reads and
// address checks) to a kavrilo-sim process, restarted every `restart` commands; at each restart the
// library finds the board gone, closes, lists again and reopens. Before each restart it samples
// the process's resident memory, open descriptors and threads; flat figures are the goal.
//
//   build/release/bench/soak/soak_bench                    # 10^6 commands, restart every 10^5
//   KAVRILO_SOAK_COMMANDS=200000 KAVRILO_SOAK_RESTART=20000 build/release/bench/soak/soak_bench
//
// Counters: the growth of each figure from the first sample to the last, the commands that did
// not succeed (only the one that meets each restart may), and microseconds per command.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "platform/posix/shared_block.h"
#include "transport/app_registry.h"

extern char** environ;

namespace {

constexpr const char* kSerial = "SOAK01";
constexpr std::uint32_t kTimeoutMs = 1000;

std::uint64_t setting(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

struct Sample {
  long rssKb = 0;
  long descriptors = 0;
  long threads = 0;
};

Sample sample() {
  Sample s;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("Threads:", 0) == 0) s.threads = std::strtol(line.c_str() + 8, nullptr, 10);
  }
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds))
      if (entry->d_name[0] != '.') ++s.descriptors;
    ::closedir(fds);
    --s.descriptors;  // the directory's own
  }
  return s;
}

// A kavrilo-sim process, up once the board is listed.
class SimProcess {
 public:
  SimProcess() {
    char program[] = KAVRILO_SIM_PROGRAM;
    char serialOption[] = "--serial";
    std::string serial = kSerial;
    char memoryOnly[] = "--no-eeprom-file";
    char* argv[] = {program, serialOption, serial.data(), memoryOnly, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 1, 0);
    posix_spawn(&pid_, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    while (enumdevices() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~SimProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

// One command of the mix; true on success.
bool command(std::uint64_t n) {
  const auto motor = static_cast<std::uint8_t>(n % 3);
  std::uint8_t status = 0;
  std::int32_t x = 0;
  std::uint16_t i2cStatus = 0;
  switch (n % 5) {
    case 0:
      return setxtarget(motor, static_cast<std::int32_t>(n % 100000), &status, kTimeoutMs) == SUCCESS;
    case 1:
      return getxtarget(motor, &status, &x, kTimeoutMs) == SUCCESS;
    case 2:
      return getxactual(motor, &status, &x, kTimeoutMs) == SUCCESS;
    case 3: {
      std::uint8_t data[16];
      std::uint16_t count = sizeof data;
      return readi2c(0xA0, data, &count, &i2cStatus, kTimeoutMs) == SUCCESS;
    }
    default: {
      std::uint8_t answer = 0;
      return chkslvaddr(0x90, &answer, kTimeoutMs) == SUCCESS;
    }
  }
}

void BM_Soak(benchmark::State& state) {
  const std::uint64_t total = setting("KAVRILO_SOAK_COMMANDS", 1000000);
  const std::uint64_t restart = setting("KAVRILO_SOAK_RESTART", 100000);
  const kav::test::TemporaryRunDirectory dir;
  const std::string tag = "kavrilo-soak-" + std::to_string(::getpid());
  kav::transport::useRegistryNames(tag + "-block", tag + "-mutex");
  kav::libraryLoad();
  std::uint64_t failures = 0;
  Sample first;
  Sample last;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t done = 0; done < total;) {
      const SimProcess sim;
      if (opendevicebyserial(kSerial) != SUCCESS) ++failures;
      for (std::uint64_t i = 0; i < restart && done < total; ++i, ++done)
        if (!command(done)) ++failures;
      last = sample();
      if (done == restart) first = last;
      std::printf("after %8llu commands: rss %6ld kB, %3ld descriptors, %2ld threads, %llu failed\n",
                  static_cast<unsigned long long>(done), last.rssKb, last.descriptors, last.threads,
                  static_cast<unsigned long long>(failures));
      std::fflush(stdout);
    }
    // The simulator has gone: the next command finds the board gone, the close ends it.
    closedevice();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  kav::libraryUnload();
  kav::platform::posix::removeSharedObject(tag + "-block");
  kav::platform::posix::removeSharedObject(tag + "-mutex");
  state.counters["rss_growth_kB"] = static_cast<double>(last.rssKb - first.rssKb);
  state.counters["fd_growth"] = static_cast<double>(last.descriptors - first.descriptors);
  state.counters["thread_growth"] = static_cast<double>(last.threads - first.threads);
  state.counters["failed"] = static_cast<double>(failures);
  state.counters["us_per_command"] = seconds * 1e6 / static_cast<double>(total);
}

}  // namespace

BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
