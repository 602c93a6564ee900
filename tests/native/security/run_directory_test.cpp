// The simulator's run-time directory and the files in it: it works only in a directory of its
// own user that no one else may write to, writes nothing through what someone planted there, makes
// its entries for its user alone, and takes its serial number in one step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "other_user.h"
#include "platform/posix/posix_objects.h"
#include "base/unique_fd.h"

namespace kav::test {
namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct stat lstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class SimulatorRunDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    victim_ = base_.path() + "/victim";
    std::ofstream(victim_) << "precious";
  }

  sim::HostOptions options(const std::string& runDirectory) {
    sim::HostOptions o;
    o.runDirectory = runDirectory;
    o.eepromPath = runDirectory + "/SIM0001.eeprom";
    o.manualClock = true;
    return o;
  }
  // Symlinks to the victim under every name the simulator writes, and their temporary names.
  void plantSymlinks(const std::string& dir) {
    for (const char* name :
         {"SIM0001.info", "SIM0001.info.tmp", "SIM0001.eeprom", "SIM0001.eeprom.tmp"})
      ASSERT_EQ(::symlink(victim_.c_str(), (dir + "/" + name).c_str()), 0) << name;
  }

  TemporaryRunDirectory base_{false};
  std::string victim_;
};

TEST_F(SimulatorRunDirectory, ADirectoryOthersMayWriteToOrASymlinkIsRefused) {
  const std::string own = base_.path() + "/own";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  const struct {
    const char* name;
    mode_t mode;  // 0: a symlink to `own`
  } cases[] = {{"world-writable", 0777}, {"group-writable", 0770}, {"symlink", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = base_.path() + "/" + c.name;
    if (c.mode == 0) {
      ASSERT_EQ(::symlink(own.c_str(), dir.c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
      plantSymlinks(dir);
    }
    EXPECT_THROW(sim::SimulatedBoard board(options(dir)), std::runtime_error);
    EXPECT_EQ(contents(victim_), "precious");
  }
}

TEST_F(SimulatorRunDirectory, ADirectoryAnotherUserMadeFirstIsRefused) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(::chmod(base_.path().c_str(), 01777), 0);  // like /tmp
  const std::string dir = base_.path() + "/kavrilo-0";
  ASSERT_TRUE(asOtherUser([&] { return ::mkdir(dir.c_str(), 0700) == 0; }));
  try {
    sim::SimulatedBoard board(options(dir));
    ADD_FAILURE() << "the simulator took a directory of another user";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir + " belongs to uid 65534"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/SIM0001.board"));
}

TEST_F(SimulatorRunDirectory, NothingPlantedInItsOwnDirectoryIsWrittenThrough) {
  const std::string dir = base_.path() + "/run";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  plantSymlinks(dir);
  {
    sim::SimulatedBoard board(options(dir));
    EXPECT_TRUE(S_ISREG(lstatOf(dir + "/SIM0001.info").st_mode));
    EXPECT_TRUE(S_ISREG(lstatOf(dir + "/SIM0001.eeprom").st_mode));
  }
  EXPECT_EQ(contents(victim_), "precious");
  // Only the board's own files remain, no temporary ones beside them.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "SIM0001.eeprom" || name.find(".tmp") != std::string::npos) << name;
  }
}

// The simulator opens its run-time directory once and reaches its entries through it alone: a
// directory swapped for a symlink to another one after the start is never followed, and what the
// other one holds under the board's names is left alone when the simulator ends.
TEST_F(SimulatorRunDirectory, ADirectorySwappedForASymlinkAfterTheStartIsNotFollowed) {
  const std::string dir = base_.path() + "/run";
  const std::string moved = base_.path() + "/run.moved";
  const std::string other = base_.path() + "/other";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  const char* names[] = {"SIM0001.board", "SIM0001.info", "SIM0001.lock", "SIM0001.running"};
  for (const char* name : names) std::ofstream(other + "/" + name) << "keep";
  {
    sim::SimulatedBoard board(options(dir));
    ASSERT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(other.c_str(), dir.c_str()), 0);
  }
  for (const char* name : names) EXPECT_EQ(contents(other + "/" + name), "keep") << name;
  for (const char* name : names)
    EXPECT_FALSE(std::filesystem::exists(moved + "/" + name)) << name;  // its own entries went
  EXPECT_TRUE(S_ISREG(lstatOf(moved + "/SIM0001.eeprom").st_mode));
}

// The temporary files of a simulator killed while it replaced its EEPROM or info file are swept
// when the next one with the serial starts; nothing else is.
TEST_F(SimulatorRunDirectory, TemporariesOfAKilledSimulatorAreSweptAtTheStart) {
  const std::string dir = base_.path() + "/run";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const char* swept[] = {".SIM0001.eeprom.Ab3dE5fG", ".SIM0001.info.Zz9Yy8Xx"};
  const char* kept[] = {".SIM0002.eeprom.Ab3dE5fG", ".SIM0001.eeprom.short", "SIM0001.eeprom.tmp",
                        ".SIM0001.eeprom.Ab3dE5fG9"};
  for (const char* name : swept) std::ofstream(dir + "/" + name) << "left";
  for (const char* name : kept) std::ofstream(dir + "/" + name) << "other";
  const sim::SimulatedBoard board(options(dir));
  for (const char* name : swept) EXPECT_FALSE(std::filesystem::exists(dir + "/" + name)) << name;
  for (const char* name : kept) EXPECT_EQ(contents(dir + "/" + name), "other") << name;
}

TEST_F(SimulatorRunDirectory, ItsEntriesAreForItsUserAloneWhateverTheUmask) {
  const std::string dir = base_.path() + "/run";
  const mode_t previous = ::umask(0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  {
    sim::SimulatedBoard board(options(dir));
    for (const char* name : {"SIM0001.board", "SIM0001.info", "SIM0001.eeprom", "SIM0001.lock"})
      EXPECT_EQ(lstatOf(dir + "/" + name).st_mode & 0777, 0600u) << name;
  }
  ::umask(previous);
}

TEST_F(SimulatorRunDirectory, AnEmptyXdgRuntimeDirMeansTheSameToTheSimulatorAndTheLibrary) {
  const char* savedSimDir = std::getenv("KAVRILO_SIM_DIR");
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string simDir = savedSimDir ? savedSimDir : "";
  const std::string runtime = savedRuntime ? savedRuntime : "";
  ::unsetenv("KAVRILO_SIM_DIR");
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(sim::defaultRunDirectory(), "/tmp/kavrilo-" + std::to_string(::getuid()));
  EXPECT_EQ(sim::defaultRunDirectory(), platform::posix::simulatedBoardDirectory());
  if (savedSimDir) ::setenv("KAVRILO_SIM_DIR", simDir.c_str(), 1);
  if (savedRuntime)
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

// The serial is taken with one lock, before anything is written: a second simulator finds it
// held, even by one that has not published its entries yet, and leaves those entries alone.
TEST_F(SimulatorRunDirectory, ASecondSimulatorWithTheSameSerialTouchesNothingOfTheFirst) {
  const std::string dir = base_.path() + "/run";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const UniqueFd running(::open((dir + "/SIM0001.running").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(::flock(running.get(), LOCK_EX), 0);  // a first simulator, still starting
  std::ofstream(dir + "/SIM0001.info") << "serial=SIM0001\n";
  std::ofstream(dir + "/SIM0001.eeprom") << "first";
  EXPECT_THROW(sim::SimulatedBoard second(options(dir)), std::runtime_error);
  EXPECT_EQ(contents(dir + "/SIM0001.info"), "serial=SIM0001\n");
  EXPECT_EQ(contents(dir + "/SIM0001.eeprom"), "first");
}

// The library's side: it lists boards only from a run-time directory of its user that no one else
// may write to, whatever boards it holds.
TEST(LibraryRunDirectory, ListsNoBoardFromADirectoryOfAnotherUserOrOpenToOthers) {
  TemporaryRunDirectory dir;  // KAVRILO_SIM_DIR
  sim::HostOptions options;
  options.runDirectory = dir.path();
  options.manualClock = true;
  sim::SimulatedBoard board(options);
  libraryLoad();
  ASSERT_EQ(enumdevices(), 1);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(enumdevices(), 0);
  EXPECT_EQ(std::string(getopenproblem(-1)),
            dir.path() + " is open to other users (mode 0777)");  // and so told
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  EXPECT_EQ(enumdevices(), 1);
  EXPECT_STREQ(getopenproblem(0), "");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path().c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(enumdevices(), 0);
    EXPECT_EQ(std::string(getopenproblem(-1)).find(dir.path() + " belongs to uid 65534"), 0u);
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
  }
  libraryUnload();
}

}  // namespace
}  // namespace kav::test
