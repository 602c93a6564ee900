// One board, one owner: while one process has a board open, another process's open fails at once
// with ERR_CREATE_WR_HANDLE and the kavrilo tool names the holder; a holder that dies frees it.
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "platform/posix/board_lock.h"
#include "subprocess.h"

namespace {

using kav::test::Finished;
using kav::test::Process;

constexpr const char* kSerial = "OWNER01";

class OneOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::libraryLoad();
    kav::sim::HostOptions options;
    options.runDirectory = dir_.path();
    options.identity.serial = kSerial;
    board_ = std::make_unique<kav::sim::SimulatedBoard>(options);
    ASSERT_EQ(enumdevices(), 1);
  }
  void TearDown() override {
    closedevice();
    board_.reset();
    kav::libraryUnload();
  }

  static std::vector<std::string> kavrilo(std::vector<std::string> args) {
    args.insert(args.begin(), KAVRILO_CLI_PATH);
    return args;
  }

  kav::test::TemporaryRunDirectory dir_;  // KAVRILO_SIM_DIR of this process and its children
  std::unique_ptr<kav::sim::SimulatedBoard> board_;
};

TEST_F(OneOwner, ASecondProcessIsRefusedAndToldWhoHoldsTheBoard) {
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  EXPECT_EQ(getboardholder(0), ::getpid());
  const Finished refused = kav::test::run(kavrilo({"status"}));
  EXPECT_EQ(refused.exitCode, 4);  // the board is in use
  std::string program;
  std::getline(std::ifstream("/proc/self/comm"), program);
  EXPECT_EQ(refused.err, "kavrilo: opening board 0 failed: the board is in use by process " +
                             std::to_string(::getpid()) + " (" + program +
                             "); a board is open in one process at a time\n");
  // The owner's own commands still get their own replies.
  std::uint8_t status = 0;
  std::int32_t position = -1;
  EXPECT_EQ(getxactual(0, &status, &position, 1000), SUCCESS);

  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(getboardholder(0), 0);
  EXPECT_EQ(kav::test::run(kavrilo({"status"})).exitCode, 0);
}

TEST_F(OneOwner, AnOpenInThisProcessIsRefusedWhileAnotherHoldsItAndSucceedsOnceTheHolderDies) {
  Process move(kavrilo({"move", "0", "1000000", "--vmax", "2000"}));
  ASSERT_TRUE(move.waitForLine("motor 0:"));
  EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(opendevicebyserial(kSerial), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(currentdeviceindex(), -1);
  EXPECT_GT(getboardholder(0), 0);
  EXPECT_NE(getboardholder(0), ::getpid());

  move.signal(SIGKILL);  // no close: the kernel drops the lock with the process
  move.finish();
  EXPECT_EQ(getboardholder(0), 0);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  std::uint8_t status = 0;
  std::int32_t position = -1;
  EXPECT_EQ(getxactual(0, &status, &position, 1000), SUCCESS);
}

TEST_F(OneOwner, ReopeningInTheSameProcessKeepsWorking) {
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  ASSERT_EQ(opendevicebyserial(kSerial), SUCCESS);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  EXPECT_EQ(getboardholder(0), ::getpid());
  EXPECT_EQ(getboardholder(1), -1);
  EXPECT_EQ(getboardholder(-1), -1);
}

// /proc/locks as proc(5) describes it: the holder of an exclusive flock on the board's lock target
// is told by its pid; waiters ("->"), POSIX locks and other files are not holders.
TEST(BoardHolder, IsReadFromTheKernelsLockTable) {
  const dev_t device = makedev(0x08, 0x21);
  const ino_t inode = 1234567;
  const struct {
    const char* table;
    std::int32_t holder;
  } cases[] = {
      {"1: FLOCK  ADVISORY  WRITE 4711 08:21:1234567 0 EOF\n", 4711},
      {"1: POSIX  ADVISORY  WRITE 4711 08:21:1234567 0 EOF\n"
       "2: FLOCK  ADVISORY  WRITE 815 08:21:1234567 0 EOF\n"
       "2: -> FLOCK  ADVISORY  WRITE 999 08:21:1234567 0 EOF\n",
       815},
      {"1: FLOCK  ADVISORY  WRITE 4711 08:21:1234568 0 EOF\n", 0},
      {"1: FLOCK  ADVISORY  WRITE 4711 08:22:1234567 0 EOF\n", 0},
      {"1: -> FLOCK  ADVISORY  WRITE 4711 08:21:1234567 0 EOF\n", 0},
      {"garbage\n1: FLOCK\n", 0},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kav::platform::posix::flockHolder(c.table, device, inode), c.holder) << c.table;
}

}  // namespace
