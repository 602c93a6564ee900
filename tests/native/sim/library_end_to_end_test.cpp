// The library against the simulated board, through the run-time directory and the socket: the
// board is listed and opened by serial, a v_max set in Hz moves the motor at that step rate,
// homing refuses commands meanwhile, and the I2C EEPROM keeps what was written.
#include <gtest/gtest.h>

#include <cstring>

#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"

namespace kav::sim {
namespace {

using test::TemporaryRunDirectory;

constexpr std::uint32_t kTimeout = 2000;

class LibraryEndToEnd : public ::testing::Test {
 protected:
  // The board must be published before the library enumerates, and enumeration comes before
  // opening by serial. If an assertion fails here, the test body is skipped but TearDown still
  // runs.
  void SetUp() override {
    HostOptions options;
    options.runDirectory = dir.path();
    options.manualClock = true;
    options.identity.serial = "E2E-1";
    board = std::make_unique<SimulatedBoard>(options);
    ASSERT_GE(enumdevices(), 1);
    ASSERT_EQ(opendevicebyserial("E2E-1"), 0);
  }
  void TearDown() override { closedevice(); }

  TemporaryRunDirectory dir;  // KAVRILO_SIM_DIR for the library
  // Declared after the directory and therefore destroyed before it, so the board can still remove
  // its entries.
  std::unique_ptr<SimulatedBoard> board;
};

TEST_F(LibraryEndToEnd, ListedWithItsSerialAndStrings) {
  // The index is asked for instead of assumed to be 0, since the list may hold more than one
  // device.
  const std::int32_t index = currentdeviceindex();
  ASSERT_GE(index, 0);
  EXPECT_STREQ(getserialnumber(index), "E2E-1");
  EXPECT_STREQ(getproductname(index), "Kavrilo simulated stepper controller");
}

TEST_F(LibraryEndToEnd, VmaxInHzIsTheStepRate) {
  std::uint8_t status = 0;
  ASSERT_EQ(setvmax(1, 1000, &status, kTimeout), 0);
  ASSERT_EQ(setamax(1, 20000, &status, kTimeout), 0);
  std::int16_t hz = 0;
  ASSERT_EQ(getvmax(1, &status, &hz, kTimeout), 0);
  // The register holds whole velocity units of about 5.722 Hz. 1000 Hz is nearest to 175 units,
  // which is 1001.358 Hz and reads back as 1001.
  EXPECT_EQ(hz, 1001);
  // The target is far beyond what about 1000 steps per second cover in 2.5 s, so the motor is
  // still cruising at the second reading.
  ASSERT_EQ(setxtarget(1, 1000000, &status, kTimeout), 0);
  board->advance(std::chrono::milliseconds(500));  // past the ramp
  std::int32_t before = 0;
  std::int32_t after = 0;
  ASSERT_EQ(getxactual(1, &status, &before, kTimeout), 0);
  board->advance(std::chrono::seconds(2));
  ASSERT_EQ(getxactual(1, &status, &after, kTimeout), 0);
  // Two seconds at 1001.358 Hz are 2002.7 steps. The margin of 2 absorbs the whole-step readings
  // but would not hide a rate of exactly 1000 Hz.
  EXPECT_NEAR(after - before, 2 * 1001.358, 2.0);
}

TEST_F(LibraryEndToEnd, HomingRefusesMotionUntilItEnds) {
  // Only a left switch is set, at -2000. It has to be in place before the run starts, as the
  // search depends on it.
  board->withBoard([](Board& b) { b.chip().setSwitchPositions(0, {-2000, {}}); });
  ASSERT_EQ(gohome(0, 0, 2000, 0, 0, kTimeout), 0);
  std::uint8_t status = 0;
  EXPECT_EQ(setxtarget(0, 10, &status, kTimeout), ERR_HOMING_IN_PROCESS);
  // The outputs start with a value that is none of the expected states, so a call that succeeds
  // without filling them in is noticed.
  std::uint8_t s1 = 0xEE;
  std::uint8_t s2 = 0xEE;
  std::uint8_t s3 = 0xEE;
  ASSERT_EQ(gethomingstate(&s1, &s2, &s3, kTimeout), 0);
  EXPECT_EQ(s1, static_cast<std::uint8_t>(HomingState::Searching));
  board->advance(std::chrono::seconds(10));
  ASSERT_EQ(gethomingstate(&s1, &s2, &s3, kTimeout), 0);
  EXPECT_EQ(s1, static_cast<std::uint8_t>(HomingState::Homed));
  EXPECT_EQ(setxtarget(0, 10, &status, kTimeout), 0);
}

TEST_F(LibraryEndToEnd, I2cEepromKeepsAWriteAcrossItsPages) {
  std::uint8_t block[1 + 16];
  block[0] = 0x30;  // word address, then 16 bytes: two full pages
  for (std::uint8_t i = 0; i < 16; ++i) block[1 + i] = static_cast<std::uint8_t>(0xC0 + i);
  std::uint16_t i2cStatus = 0;
  // The EEPROM is written one 8-byte page at a time, because a longer write would wrap around
  // within its page. The second pass sends address 0x38 and the values 0xC8 to 0xCF.
  for (int page = 0; page < 2; ++page) {
    std::uint8_t write[9];
    write[0] = static_cast<std::uint8_t>(0x30 + 8 * page);
    std::memcpy(write + 1, block + 1 + 8 * page, 8);
    ASSERT_EQ(writei2c(0xA0, write, 9, &i2cStatus, kTimeout), 0);
  }
  std::uint8_t address = 0x30;
  std::uint8_t readBack[16] = {};
  // The count goes in as the number of bytes wanted and comes back as the number read. A
  // sequential read is not bound to pages, so one call fetches all 16 bytes.
  std::uint16_t count = 16;
  ASSERT_EQ(wrdi2c(0xA0, &address, 1, readBack, &count, &i2cStatus, kTimeout), 0);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(std::memcmp(readBack, block + 1, 16), 0);
  std::uint8_t nothing = 0;
  // A failed transfer is reported twice: by the return code, and by the status word, which is
  // filled in even though the call fails.
  EXPECT_EQ(writei2c(0x70, &nothing, 1, &i2cStatus, kTimeout), ERR_WRI2C_FAILED);
  EXPECT_EQ(i2cStatus, 0x0106);
}

}  // namespace
}  // namespace kav::sim
