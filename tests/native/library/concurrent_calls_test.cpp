// Calls from several threads at once, through the exports, against the simulated board: each
// call gets its own reply, a call waits for the library lock no longer than its own timeout, and
// calls made where the lock cannot be waited for (inside another call on the same thread, as a
// completion routine runs during the library's alertable waits, or on the reader thread) are
// refused at once instead of deadlocking.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "cases/concurrent_calls.h"
#include "forwarding_platform.h"
#include "host/simulated_board.h"
#include "kavrilo.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace {

namespace concurrent = kav::test::concurrent;
using namespace std::chrono_literals;

constexpr std::uint32_t T = 2000;
constexpr const char* kSerial = "THREADS";

class ConcurrentCalls : public kav::test::SimulatedBoardFixture {
 protected:
  ConcurrentCalls() : SimulatedBoardFixture("kavrilo-threads", kSerial) {}
};

// Installs `platform` and opens the board again through it; at the end closes the board while
// the platform that made its handles is still there.
class Installed {
 public:
  explicit Installed(kav::platform::Platform& platform) {
    kav::platform::usePlatform(&platform);
    EXPECT_EQ(opendevicebyserial(kSerial), SUCCESS);
  }
  ~Installed() {
    closedevice();
    kav::platform::usePlatform(nullptr);
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

TEST_F(ConcurrentCalls, FourThreadsEachGetTheirOwnReplies) {
  board_->withBoard(concurrent::prepareBoard);
  const concurrent::Exports exports{
      &setxactual,  &getxactual,  &setxlatched, &getxlatched, &setreftolerance, &getreftolerance,
      &setmaskflag, &getmaskflag, &getxvactual, &wrdi2c,      &geterrorstring};
  const concurrent::Outcome outcome = concurrent::run(exports);
  EXPECT_EQ(outcome.calls, concurrent::kThreads * concurrent::kCallsPerThread);
  for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
  for (const std::string& failure :
       board_->withBoard([&](kav::sim::Board& b) { return concurrent::checkBoard(b, outcome); }))
    ADD_FAILURE() << failure;
}

// The divisor cache and the device list are shared state too: setglobalparam and enumdevices
// beside conversions in board commands (ThreadSanitizer sees any access that is not serialised).
TEST_F(ConcurrentCalls, SettingsAndTheDeviceListChangeBesideBoardCommands) {
  std::atomic<bool> done{false};
  std::thread settings([&] {
    while (!done) {
      setglobalparam(12000000, 5, 5, 0.05f);  // the defaults: conversions stay as they were
      EXPECT_GE(enumdevices(), 1);
      EXPECT_EQ(currentdeviceindex(), 0);
    }
  });
  std::uint8_t status = 0;
  for (int i = 0; i < 300; ++i) {
    const auto hz = static_cast<std::int16_t>(100 + i);
    ASSERT_EQ(setvmax(1, hz, &status, T), SUCCESS);
    std::int16_t back = 0;
    ASSERT_EQ(getvmax(1, &status, &back, T), SUCCESS);
    EXPECT_NEAR(back, hz, 3);  // half a register step at the defaults
  }
  done = true;
  settings.join();
}

// A platform whose report write (the alertable wait inside which a client's completion routines
// run) runs `nested` once, on the calling thread, before it writes.
class CompletionRoutinePlatform : public kav::test::ForwardingPlatform {
 public:
  std::function<void()> nested;
  kav::platform::WriteOutcome writeReport(FileHandle file, EventHandle event,
                                          const std::uint8_t* report, std::uint32_t length,
                                          std::uint32_t timeout) override {
    if (nested) std::exchange(nested, nullptr)();
    return os.writeReport(file, event, report, length, timeout);
  }
};

TEST_F(ConcurrentCalls, CallsFromInsideACallAreRefusedAtOnce) {
  CompletionRoutinePlatform platform;
  const Installed installed(platform);
  struct Seen {
    std::int32_t command = -1, read = -1, open = -1, close = -1, count = -1, index = -2;
    std::int32_t x = 99;
    std::string product = "?";
  } seen;
  platform.nested = [&] {
    std::uint8_t status = 0;
    seen.command = setxactual(0, 5, &status, T);
    seen.read = getxactual(0, &status, &seen.x, T);
    seen.open = opendevicebyindex(0);
    seen.close = closedevice();
    seen.count = enumdevices();
    seen.index = currentdeviceindex();
    seen.product = getproductname(0);
    setglobalparam(1, 1, 1, 1.0f);  // refused: the cache keeps its defaults
  };
  std::uint8_t status = 0;
  ASSERT_EQ(setxactual(2, 1234, &status, T), SUCCESS);
  EXPECT_FALSE(platform.nested) << "the nested calls did not run";
  EXPECT_EQ(seen.command, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(seen.read, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(seen.x, 99);
  EXPECT_EQ(seen.open, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(seen.close, ERR_USB_IO_CALLBACK);
  EXPECT_EQ(seen.count, 0);
  EXPECT_EQ(seen.index, -1);
  EXPECT_STREQ(seen.product.c_str(), "");

  // Nothing of the outer call was disturbed, and the connection and the settings are as before.
  std::int32_t x = 0;
  ASSERT_EQ(getxactual(2, &status, &x, T), SUCCESS);
  EXPECT_EQ(x, 1234);
  EXPECT_EQ(board_->withBoard([](kav::sim::Board& b) {
    return static_cast<std::int32_t>(
        b.chip().readMotorRegister(0, kav::sim::MotorRegister::XActual));
  }),
            0);
  EXPECT_EQ(currentdeviceindex(), 0);
  EXPECT_EQ(vmax_calc(1000, 12000000, 5), [] {
    std::int16_t hz = 0;
    std::uint8_t s = 0;
    EXPECT_EQ(setvmax(0, 1000, &s, T), SUCCESS);
    EXPECT_EQ(getvmax(0, &s, &hz, T), SUCCESS);
    return vmax_calc(hz, 12000000, 5);
  }());
}

// A reader whose every read start makes a board command, as a completion routine queued to the
// reader thread might: it must be refused at once, never wait for the lock that the transfer
// waiting for this reader's reply holds.
class CallingReader : public kav::test::ForwardingReader {
 public:
  CallingReader(std::unique_ptr<kav::platform::ReportReader> inner, std::atomic<int>& refused,
                std::atomic<int>& other)
      : ForwardingReader(std::move(inner)), refused_(refused), other_(other) {}
  bool start(std::uint8_t* buffer, std::uint32_t length) override {
    std::uint8_t status = 0;
    std::int32_t x = 0;
    (getxactual(0, &status, &x, T) == ERR_USB_IO_CALLBACK ? refused_ : other_)++;
    return ForwardingReader::start(buffer, length);
  }

 private:
  std::atomic<int>& refused_;
  std::atomic<int>& other_;
};

TEST_F(ConcurrentCalls, BoardCommandsOnTheReaderThreadAreRefusedWithoutWaiting) {
  struct Calling : kav::test::ForwardingPlatform {
    std::atomic<int> refused{0}, other{0};
    std::unique_ptr<kav::platform::ReportReader> reportReader(FileHandle file,
                                                              EventHandle event) override {
      return std::make_unique<CallingReader>(os.reportReader(file, event), refused, other);
    }
  } calling;
  const Installed installed(calling);
  std::uint8_t status = 0;
  for (int i = 0; i < 20; ++i) {
    std::int32_t x = 0;
    ASSERT_EQ(getxactual(1, &status, &x, 500), SUCCESS) << "call " << i;
  }
  EXPECT_GE(calling.refused.load(), 20);
  EXPECT_EQ(calling.other.load(), 0);
}

// Holds the library lock on another thread: a board command that waits in its report write until
// released.
class HeldCall {
 public:
  explicit HeldCall(CompletionRoutinePlatform& platform) {
    platform.nested = [this] {
      std::unique_lock<std::mutex> guard(lock_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(guard, [this] { return released_; });
    };
    holder_ = std::thread([this] {
      std::uint8_t status = 0;
      result_ = setxactual(0, 77, &status, T);
    });
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return held_; });
  }
  ~HeldCall() {
    release();
    if (holder_.joinable()) holder_.join();
  }
  void release() {
    const std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }
  bool released() {
    const std::lock_guard<std::mutex> guard(lock_);
    return released_;
  }
  std::int32_t result() {
    holder_.join();
    return result_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::int32_t result_ = -1;
  std::thread holder_;
};

TEST_F(ConcurrentCalls, ACommandWaitsForTheLockNoLongerThanItsTimeout) {
  CompletionRoutinePlatform platform;
  const Installed installed(platform);
  {
    HeldCall held(platform);
    std::uint8_t status = 0xEE;
    std::int32_t x = 99;
    for (const std::uint32_t timeout : {0u, 30u}) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(getxactual(0, &status, &x, timeout), ERR_USB_WRITE_TIMEOUT)
          << "timeout " << timeout;
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout));
    }
    EXPECT_EQ(x, 99);  // nothing was sent, no out value written
    EXPECT_EQ(status, 0xEE);
    EXPECT_FALSE(held.released());
  }
  // Once the holder is done, the next call goes through; the refused one changed nothing.
  std::uint8_t status = 0;
  std::int32_t x = 0;
  ASSERT_EQ(getxactual(0, &status, &x, T), SUCCESS);
  EXPECT_EQ(x, 77);
}

TEST_F(ConcurrentCalls, CallsWithoutATimeoutWaitForTheLock) {
  CompletionRoutinePlatform platform;
  const Installed installed(platform);
  auto held = std::make_unique<HeldCall>(platform);
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    released = true;
    held->release();
  });
  EXPECT_EQ(currentdeviceindex(), 0);
  EXPECT_TRUE(released) << "currentdeviceindex did not wait for the call in progress";
  EXPECT_EQ(held->result(), SUCCESS);
  releaser.join();
}

}  // namespace
