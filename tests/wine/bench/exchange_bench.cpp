// The exchange of the real Kavrilo.dll beside the raw report ping-pong of raw_link.h, under Wine,
// with the simulated board on a named pipe answering at once: blocks of each take turns in one
// run, so that both meet the same state of the machine, and the medians of the blocks are printed
// with their ratio. Figures only: no timing is asserted (the machine is shared), only that every
// exchange succeeded.
#include "common/crt_old_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/raw_link.h"
#include "common/kavrilo_loader.h"
#include "doubles/fake_devices.h"
#include "simhost/pipe_simulated_board.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTimeout = 2000;
constexpr int kRounds = 9;
constexpr std::uint8_t kEeprom = 0xA0;
constexpr std::uint16_t kI2cBytes = 1024;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Microseconds per exchange of `count` runs of `one`; 0 if one failed.
double timeBlock(int count, const std::function<bool()>& one) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!one()) return 0;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

class ExchangeBench : public testing::Test {
 protected:
  void SetUp() override {
    kav::test::PipeBoardOptions options;
    options.identity.serial = "BENCH" + std::to_string(GetCurrentProcessId());
    options.manualClock = true;  // no ramp work beside the exchanges
    serial_ = options.identity.serial;
    board_ = std::make_unique<kav::test::PipeSimulatedBoard>(options);
    kav::test::useFakeDevices({board_->fakeDevice()});
    dll_ = std::make_unique<kav::test::KavriloLibrary>();
    ASSERT_EQ(KAVRILO_EXPORT_OF(*dll_, enumdevices)(), 1);
  }
  void TearDown() override {
    dll_.reset();
    board_.reset();
  }

  // The same message both ways, blocks taking turns: the raw link is closed while the library's
  // connection is open and the other way round, so no reader takes the other's replies. Prints
  // the medians and their ratio, and returns the library's median (0 if an exchange failed).
  double compare(const char* label, int perBlock, const Bytes& message,
                 const std::function<bool()>& libraryOne) {
    std::vector<double> raw, library, ratios;
    for (int round = 0; round < kRounds; ++round) {
      double rawUs = 0;
      {
        kav::test::RawLink link(board_->fakeDevice().path());
        EXPECT_TRUE(link.isOpen());
        rawUs = timeBlock(perBlock, [&] { return link.exchange(message); });
      }
      EXPECT_EQ(KAVRILO_EXPORT_OF(*dll_, opendevicebyserial)(serial_.c_str()), SUCCESS);
      const double libraryUs = timeBlock(perBlock, libraryOne);
      KAVRILO_EXPORT_OF(*dll_, closedevice)();
      EXPECT_GT(rawUs, 0) << label << ": a raw exchange failed";
      EXPECT_GT(libraryUs, 0) << label << ": an exchange through the library failed";
      if (rawUs <= 0 || libraryUs <= 0) return 0;
      raw.push_back(rawUs);
      library.push_back(libraryUs);
      ratios.push_back(libraryUs / rawUs);
    }
    const double ratio = median(library) / median(raw);
    std::printf(
        "%s: raw %.1f us, library %.1f us per exchange (medians of %d interleaved blocks of %d); "
        "ratio %.2f (median of the blocks' ratios %.2f)\n",
        label, median(raw), median(library), kRounds, perBlock, ratio, median(ratios));
    std::fflush(stdout);
    return median(library);
  }

  std::string serial_;
  std::unique_ptr<kav::test::PipeSimulatedBoard> board_;
  std::unique_ptr<kav::test::KavriloLibrary> dll_;
};

// Three times: with the hid.dll double's flush as it is (it looks the device up in its file), with
// a flush that costs about what the real one does, and with none (what the exchange costs beyond
// its flush; see doubles/fake_devices.h).
TEST_F(ExchangeBench, FiveByteCommand) {
  const auto sendtmc428 = KAVRILO_EXPORT_OF(*dll_, sendtmc428);
  // Register 0x06 of motor 1, as sendtmc428 sends it.
  const Bytes request = {0x77, 0x26, 0x00, 0x01, 0x23};
  const auto one = [&] {
    std::uint8_t status = 0;
    return sendtmc428(1, 0x06, 0x00, 0x01, 0x23, &status, kTimeout) == SUCCESS;
  };
  compare("sendtmc428 (5-byte request, 3-byte reply)", 100, request, one);
  SetEnvironmentVariableA("KAVRILO_FAKE_FLUSH", "cheap");
  compare("sendtmc428, the double's flush as cheap as a real one", 100, request, one);
  SetEnvironmentVariableA("KAVRILO_FAKE_FLUSH", "none");
  compare("sendtmc428, no flush (the exchange beyond it)", 100, request, one);
  SetEnvironmentVariableA("KAVRILO_FAKE_FLUSH", nullptr);
}

TEST_F(ExchangeBench, KilobyteI2cWrite) {
  const auto writei2c = KAVRILO_EXPORT_OF(*dll_, writei2c);
  Bytes data(kI2cBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // As writei2c sends it: the command, the address, the count least significant byte first, the data.
  Bytes request(4 + data.size());
  request[0] = 0x57;
  request[1] = kEeprom;
  request[2] = static_cast<std::uint8_t>(kI2cBytes & 0xFF);
  request[3] = static_cast<std::uint8_t>(kI2cBytes >> 8);
  std::copy(data.begin(), data.end(), request.begin() + 4);
  const double libraryUs = compare("writei2c (1028-byte request in 18 reports)", 10, request, [&] {
    std::uint16_t status = 0;
    return writei2c(kEeprom, data.data(), kI2cBytes, &status, kTimeout) == SUCCESS;
  });
  if (libraryUs > 0)
    std::printf("writei2c of %u bytes: %.0f kB/s\n", static_cast<unsigned>(kI2cBytes),
                kI2cBytes / libraryUs * 1000);
}

// What one call costs here, alone, for the calls an exchange may make beyond the raw ping-pong:
// the price of each call that is cut from the exchange.
TEST_F(ExchangeBench, CallsAlone) {
  constexpr int kCalls = 2000;
  HANDLE autoReset = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(autoReset, nullptr);
  kav::test::RawLink link(board_->fakeDevice().path());
  ASSERT_TRUE(link.isOpen());
  struct Call {
    const char* name;
    std::function<bool()> call;
  };
  const Call calls[] = {
      {"SetEvent, no waiter", [&] { return SetEvent(autoReset) != FALSE; }},
      {"ResetEvent", [&] { return ResetEvent(autoReset) != FALSE; }},
      {"SetEvent then WaitForSingleObject",
       [&] {
         return SetEvent(autoReset) != FALSE && WaitForSingleObject(autoReset, 0) == WAIT_OBJECT_0;
       }},
      {"WaitForSingleObject, not signalled, timeout 0",
       [&] { return WaitForSingleObject(autoReset, 0) == WAIT_TIMEOUT; }},
      {"HidD_FlushQueue of an empty queue (the hid.dll double)", [&] { return link.flush(); }},
      {"HidD_FlushQueue of an empty queue (the double, cheap)",
       [&] {
         SetEnvironmentVariableA("KAVRILO_FAKE_FLUSH", "cheap");
         const bool flushed = link.flush();
         SetEnvironmentVariableA("KAVRILO_FAKE_FLUSH", nullptr);
         return flushed;
       }},
  };
  for (const Call& c : calls) {
    const double us = timeBlock(kCalls, c.call);
    EXPECT_GT(us, 0) << c.name;
    std::printf("%s: %.1f us per call\n", c.name, us);
  }
  std::fflush(stdout);
  CloseHandle(autoReset);
}

}  // namespace
