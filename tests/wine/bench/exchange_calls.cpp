// The calls into the operating system that one exchange makes on Windows, counted by a platform
// that forwards to the Windows one (support/platform_call_counts.h), with the library's core
// linked into this program, against the simulated board on a named pipe. The flushes that
// reach hid.dll are counted by the hid.dll double. Figures only, printed; the test asserts only
// that the exchanges succeeded.
#include "common/crt_old_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doubles/fake_devices.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "simhost/pipe_simulated_board.h"
#include "support/platform_call_counts.h"

namespace {

constexpr std::uint32_t kTimeout = 2000;
constexpr std::uint8_t kEeprom = 0xA0;
constexpr std::uint16_t kI2cBytes = 1024;

class ExchangeCalls : public testing::Test {
 protected:
  void SetUp() override {
    kav::test::PipeBoardOptions options;
    options.identity.serial = "CALLS" + std::to_string(GetCurrentProcessId());
    options.manualClock = true;
    board_ = std::make_unique<kav::test::PipeSimulatedBoard>(options);
    kav::test::useFakeDevices({board_->fakeDevice()});
    kav::platform::usePlatform(&counting_);
    kav::libraryLoad();
    ASSERT_EQ(enumdevices(), 1);
    ASSERT_EQ(opendevicebyserial(options.identity.serial.c_str()), SUCCESS);
  }
  void TearDown() override {
    closedevice();
    kav::libraryUnload();
    kav::platform::usePlatform(nullptr);
    board_.reset();
  }

  // Runs `one` once to settle, then `count` times, and prints the calls per exchange.
  void count(const char* label, int count, const std::function<bool()>& one) {
    ASSERT_TRUE(one());
    const kav::test::PlatformCallCounts before = counting_.counts();
    const long hidFlushesBefore = hidFlushes();
    for (int i = 0; i < count; ++i) ASSERT_TRUE(one()) << label << " " << i;
    kav::test::printCallsPerExchange(label, counting_.counts() - before, count);
    std::printf("%s: %.2f HidD_FlushQueue calls reached hid.dll per exchange\n", label,
                static_cast<double>(hidFlushes() - hidFlushesBefore) / count);
    std::fflush(stdout);
  }

  static long hidFlushes() {
    const kav::test::FakeHidCounters* counters = kav::test::fakeHidCounters();
    return counters != nullptr ? counters->flushes : -1;
  }

  kav::test::CallCountingPlatform counting_;
  std::unique_ptr<kav::test::PipeSimulatedBoard> board_;
};

TEST_F(ExchangeCalls, FiveByteCommand) {
  count("sendtmc428", 200, [] {
    std::uint8_t status = 0;
    return sendtmc428(1, 0x06, 0x00, 0x01, 0x23, &status, kTimeout) == SUCCESS;
  });
}

TEST_F(ExchangeCalls, KilobyteI2cWriteAndRead) {
  std::vector<std::uint8_t> data(kI2cBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  count("writei2c 1024", 20, [&] {
    std::uint16_t status = 0;
    return writei2c(kEeprom, data.data(), kI2cBytes, &status, kTimeout) == SUCCESS;
  });
  count("readi2c 1024", 20, [&] {
    std::uint16_t status = 0;
    std::uint16_t read = kI2cBytes;
    return readi2c(kEeprom, data.data(), &read, &status, kTimeout) == SUCCESS && read == kI2cBytes;
  });
}

}  // namespace
