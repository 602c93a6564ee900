// One board, one owner: while one process has a board open, another process's open fails at once
// with ERR_CREATE_WR_HANDLE and the kavrilo tool names the holder; a holder that dies frees it.
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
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

// A holder that lets go right after it refused an open (a short command of the kavrilo tool) is
// still named to the process it refused, as long as it lives; once it has ended, no one is.
TEST_F(OneOwner, ABriefHolderIsNamedToTheOpenItRefusedWhileItLives) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {  // holds the board until told, closes it, and lives on until told again
    char step = 0;
    const bool opened = opendevicebyindex(0) == SUCCESS;
    (void)!::write(fromChild[1], opened ? "o" : "x", 1);
    (void)!::read(toChild[0], &step, 1);
    closedevice();
    (void)!::write(fromChild[1], "c", 1);
    (void)!::read(toChild[0], &step, 1);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  char step = 0;
  ASSERT_EQ(::read(fromChild[0], &step, 1), 1);
  ASSERT_EQ(step, 'o');
  EXPECT_EQ(opendevicebyindex(0), ERR_CREATE_WR_HANDLE);
  EXPECT_EQ(getboardholder(0), child);
  ASSERT_EQ(::write(toChild[1], "1", 1), 1);
  ASSERT_EQ(::read(fromChild[0], &step, 1), 1);  // it has let go, and lives
  EXPECT_EQ(getboardholder(0), child);
  ASSERT_EQ(::write(toChild[1], "2", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(getboardholder(0), 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
  EXPECT_EQ(opendevicebyindex(0), SUCCESS);
}

// A child forked without exec does not keep the board: once the parent has closed it, another
// process can open it while the child still lives.
TEST_F(OneOwner, AChildForkedWithoutExecDoesNotKeepTheBoard) {
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  int toChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    char step = 0;
    (void)!::read(toChild[0], &step, 1);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(closedevice(), 0);
  EXPECT_EQ(getboardholder(0), 0);
  EXPECT_EQ(kav::test::run(kavrilo({"status"})).exitCode, 0);
  ASSERT_EQ(::write(toChild[1], "1", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(toChild[0]);
  ::close(toChild[1]);
}

TEST_F(OneOwner, ReopeningInTheSameProcessKeepsWorking) {
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  ASSERT_EQ(opendevicebyserial(kSerial), SUCCESS);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  EXPECT_EQ(getboardholder(0), ::getpid());
  EXPECT_EQ(getboardholder(1), -1);
  EXPECT_EQ(getboardholder(-1), -1);
}

// The owner lock cannot be skipped: with the lock file gone the open makes it (a regular file of
// this user, mode 0600) and a second process is refused as before; with a symlink, a FIFO or a
// directory in its place the open is refused, and nothing is made through the symlink.
TEST_F(OneOwner, AnOpenWhoseOwnershipCannotBeHadIsRefused) {
  const std::string lockPath = dir_.path() + "/" + kSerial + ".lock";
  const std::string elsewhere = dir_.path() + "/elsewhere";
  const struct {
    const char* what;
    std::function<void()> replace;
    std::int32_t code;
    std::string told;  // what getopenproblem() says stands in its place
  } table[] = {
      {"removed", [] {}, SUCCESS, ""},
      {"symlink", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), lockPath.c_str()), 0); },
       ERR_CREATE_WR_HANDLE, "a symbolic link"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }, ERR_CREATE_WR_HANDLE,
       "a FIFO"},
      {"directory", [&] { ASSERT_EQ(::mkdir(lockPath.c_str(), 0700), 0); }, ERR_CREATE_WR_HANDLE,
       "a directory"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(::unlink(lockPath.c_str()) == 0 || ::rmdir(lockPath.c_str()) == 0, true);
    row.replace();
    EXPECT_EQ(opendevicebyindex(0), row.code);
    struct stat made {};
    if (row.code == SUCCESS) {
      ASSERT_EQ(::lstat(lockPath.c_str(), &made), 0);
      EXPECT_TRUE(S_ISREG(made.st_mode));
      EXPECT_EQ(made.st_mode & 07777, 0600u);
      EXPECT_EQ(getboardholder(0), ::getpid());
      EXPECT_EQ(kav::test::run(kavrilo({"status"})).exitCode, 4);  // refused: the board is in use
    } else {
      EXPECT_EQ(currentdeviceindex(), -1);
      EXPECT_NE(::lstat(elsewhere.c_str(), &made), 0);  // nothing made through the symlink
      EXPECT_EQ(std::string(getopenproblem(0)),
                lockPath + " is " + row.told + ", not a file of this user");
    }
    closedevice();
  }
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
