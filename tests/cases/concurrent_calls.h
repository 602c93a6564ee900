// A client with several threads calling at once: 4 threads make 2000 board commands each
// against the simulated board, mixed as a GUI timer beside a worker would mix them. Each thread
// owns a position register and a parameter register of one motor and a row of I2C EEPROM pages;
// every thread also reads the positions of all three motors. No test framework: the native suite
// (the exports linked in) and the Windows test program (Kavrilo.dll) run the same workload and
// must both come back with no failure.
//
// Every value a thread writes names the thread that wrote it, so a reply that answered another
// thread's call (the same command code, another motor) shows as a wrong value, not only as a
// failed call:
//   - a position is (owner + 1) * 1000000 + cycle; its owner reads it back right after writing
//     it and must see exactly that; any thread reading motor m's x_actual must see 0 (power-up)
//     or a value of motor m's owner;
//   - a parameter (reference tolerance, or interrupt mask and flags) is read back right after it
//     was written;
//   - an I2C EEPROM page read must give the page's bytes, which are written into the board model
//     before the threads start and differ at every address.
// After the threads have ended, every register must hold the last value its owner wrote.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "kavrilo.h"

namespace kav::test::concurrent {

inline constexpr int kThreads = 4;
inline constexpr int kCallsPerThread = 2000;
inline constexpr std::uint32_t kTimeoutMs = 5000;
inline constexpr std::size_t kMaxFailuresPerThread = 10;

// The exports the workload calls, as the caller reaches them (linked, or from the DLL).
struct Exports {
  decltype(&::setxactual) setxactual;
  decltype(&::getxactual) getxactual;
  decltype(&::setxlatched) setxlatched;
  decltype(&::getxlatched) getxlatched;
  decltype(&::setreftolerance) setreftolerance;
  decltype(&::getreftolerance) getreftolerance;
  decltype(&::setmaskflag) setmaskflag;
  decltype(&::getmaskflag) getmaskflag;
  decltype(&::getxvactual) getxvactual;
  decltype(&::wrdi2c) wrdi2c;
  decltype(&::geterrorstring) geterrorstring;
};

// What each thread owns: one motor's x_actual and reference tolerance, or (the fourth thread,
// which shares motor 0) that motor's x_latched and interrupt mask and flags.
struct Home {
  std::uint8_t motor;
  bool latchedAndMask;
};
inline constexpr Home kHomes[kThreads] = {{0, false}, {1, false}, {2, false}, {0, true}};

inline constexpr std::uint8_t kEepromAddress = 0xA0;
inline constexpr std::size_t kPageBytes = 8;
inline constexpr int kPagesPerThread = 8;  // 32 pages of the 24C02, 8 for each thread

inline std::uint8_t eepromByte(std::size_t address) noexcept {
  return static_cast<std::uint8_t>(address * 29 + 0x5B);  // 29 is odd: every address differs
}

// Fills the board's I2C EEPROM with eepromByte; call before run().
inline void prepareBoard(kav::sim::Board& board) {
  kav::sim::NonVolatileImage image = board.image();
  for (std::size_t a = 0; a < image.i2cEeprom.size(); ++a) image.i2cEeprom[a] = eepromByte(a);
  board.loadImage(image);
}

inline std::int32_t positionValue(int owner, int cycle) noexcept { return (owner + 1) * 1000000 + cycle; }
inline std::uint16_t toleranceValue(int owner, int cycle) noexcept {
  return static_cast<std::uint16_t>((owner * 700 + cycle) & 0xFFF);
}
inline std::uint8_t maskValue(int cycle) noexcept { return static_cast<std::uint8_t>(cycle); }
inline std::uint8_t flagsValue(int cycle) noexcept { return static_cast<std::uint8_t>(cycle * 7 + 3); }

// Whether `x` may be motor `motor`'s x_actual while the workload runs.
inline bool plausiblePosition(std::uint8_t motor, std::int32_t x) noexcept {
  if (x == 0) return true;
  const std::int32_t cycle = x - positionValue(motor, 0);
  return cycle >= 0 && cycle < kCallsPerThread;
}

struct Outcome {
  std::vector<std::string> failures;        // empty: every call succeeded with its own answer
  std::array<int, kThreads> positionCycle{};   // the cycle of each thread's last position write
  std::array<int, kThreads> parameterCycle{};  // and of its last parameter write
  int calls = 0;
};

namespace detail {

class Worker {
 public:
  Worker(const Exports& dll, int owner) : dll_(dll), owner_(owner), home_(kHomes[owner]) {}

  void run() {
    for (int call = 0; call < kCallsPerThread; ++call) step(call % 6, call / 6);
  }
  std::vector<std::string> failures;
  int positionCycle = 0;
  int parameterCycle = 0;

 private:
  void step(int op, int cycle) {
    std::uint8_t status = 0;
    const std::uint8_t m = home_.motor;
    switch (op) {
      case 0: {
        const std::int32_t x = positionValue(owner_, cycle);
        check(home_.latchedAndMask ? dll_.setxlatched(m, x, &status, kTimeoutMs)
                                   : dll_.setxactual(m, x, &status, kTimeoutMs),
              "set position");
        positionCycle = cycle;
        break;
      }
      case 1: {
        std::int32_t x = -1;
        if (check(home_.latchedAndMask ? dll_.getxlatched(m, &status, &x, kTimeoutMs)
                                       : dll_.getxactual(m, &status, &x, kTimeoutMs),
                  "get position"))
          expect(x == positionValue(owner_, cycle), "position read back", x);
        break;
      }
      case 2:
        check(home_.latchedAndMask
                  ? dll_.setmaskflag(m, maskValue(cycle), flagsValue(cycle), &status, kTimeoutMs)
                  : dll_.setreftolerance(m, toleranceValue(owner_, cycle), &status, kTimeoutMs),
              "set parameter");
        parameterCycle = cycle;
        break;
      case 3:
        if (home_.latchedAndMask) {
          std::uint8_t mask = 0xEE, flags = 0xEE;
          if (check(dll_.getmaskflag(m, &status, &mask, &flags, kTimeoutMs), "get mask and flags"))
            expect(mask == maskValue(cycle) && flags == flagsValue(cycle), "mask and flags read back",
                   mask << 8 | flags);
        } else {
          std::uint16_t tolerance = 0xEEEE;
          if (check(dll_.getreftolerance(m, &status, &tolerance, kTimeoutMs), "get tolerance"))
            expect(tolerance == toleranceValue(owner_, cycle), "tolerance read back", tolerance);
        }
        break;
      case 4: {
        const auto first = static_cast<std::size_t>(owner_ * kPagesPerThread + cycle % kPagesPerThread) * kPageBytes;
        const auto address = static_cast<std::uint8_t>(first);
        std::array<std::uint8_t, kPageBytes> page{};
        std::uint16_t count = kPageBytes, i2cStatus = 0;
        if (check(dll_.wrdi2c(kEepromAddress, &address, 1, page.data(), &count, &i2cStatus, kTimeoutMs),
                  "read EEPROM page")) {
          bool same = count == kPageBytes;
          for (std::size_t i = 0; i < kPageBytes; ++i) same = same && page[i] == eepromByte(first + i);
          expect(same, "EEPROM page", static_cast<std::int64_t>(first));
        }
        break;
      }
      default: {
        std::int32_t x[3] = {-1, -1, -1};
        std::int16_t hz[3] = {};
        if (check(dll_.getxvactual(&x[0], &x[1], &x[2], &hz[0], &hz[1], &hz[2], &status, kTimeoutMs),
                  "get all positions"))
          for (std::uint8_t motor = 0; motor < 3; ++motor)
            expect(plausiblePosition(motor, x[motor]), "x_actual of another motor", x[motor]);
        break;
      }
    }
  }

  bool check(std::int32_t result, const char* what) {
    if (result == SUCCESS) return true;
    record(std::string(what) + ": " + dll_.geterrorstring(result));
    return false;
  }
  void expect(bool good, const char* what, std::int64_t value) {
    if (!good) record(std::string(what) + " wrong: " + std::to_string(value));
  }
  void record(std::string text) {
    if (failures.size() < kMaxFailuresPerThread) failures.push_back("thread " + std::to_string(owner_) + ", " + text);
  }

  const Exports& dll_;
  int owner_;
  Home home_;
};

}  // namespace detail

// Runs the workload on kThreads threads at once; the board must be open and prepared.
inline Outcome run(const Exports& dll) {
  std::vector<detail::Worker> workers;
  for (int t = 0; t < kThreads; ++t) workers.emplace_back(dll, t);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (detail::Worker& w : workers) {
    threads.emplace_back([&ready, &w] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();  // all start together
      w.run();
    });
  }
  for (std::thread& t : threads) t.join();
  Outcome outcome;
  for (int t = 0; t < kThreads; ++t) {
    const detail::Worker& w = workers[static_cast<std::size_t>(t)];
    outcome.failures.insert(outcome.failures.end(), w.failures.begin(), w.failures.end());
    outcome.positionCycle[static_cast<std::size_t>(t)] = w.positionCycle;
    outcome.parameterCycle[static_cast<std::size_t>(t)] = w.parameterCycle;
    outcome.calls += kCallsPerThread;
  }
  return outcome;
}

// What the board model holds after the run, against each owner's last writes.
inline std::vector<std::string> checkBoard(const kav::sim::Board& board, const Outcome& outcome) {
  using kav::sim::MotorRegister;
  std::vector<std::string> failures;
  for (int t = 0; t < kThreads; ++t) {
    const Home home = kHomes[t];
    const int cycle = outcome.parameterCycle[static_cast<std::size_t>(t)];
    const int positionCycle = outcome.positionCycle[static_cast<std::size_t>(t)];
    const auto reg = [&](MotorRegister r) { return board.chip().readMotorRegister(home.motor, r); };
    const std::uint32_t position = reg(home.latchedAndMask ? MotorRegister::XLatched : MotorRegister::XActual);
    const std::uint32_t parameter = reg(home.latchedAndMask ? MotorRegister::InterruptMaskFlags : MotorRegister::RefTolerance);
    const std::uint32_t expectedParameter =
        home.latchedAndMask ? std::uint32_t{maskValue(cycle)} << 8 | flagsValue(cycle) : toleranceValue(t, cycle);
    if (position != (static_cast<std::uint32_t>(positionValue(t, positionCycle)) & 0xFFFFFF))
      failures.push_back("thread " + std::to_string(t) + ": board holds position " + std::to_string(position));
    if (parameter != expectedParameter)
      failures.push_back("thread " + std::to_string(t) + ": board holds parameter " + std::to_string(parameter));
  }
  return failures;
}

}  // namespace kav::test::concurrent
