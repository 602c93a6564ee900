// kavrilo-sim as a process: found through the run-time directory, EEPROM kept across restarts,
// a corrupt EEPROM file replaced by the defaults with a message, a clean end on SIGINT/SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/sim_client.h"
#include "host/simulated_board.h"
#include "run_directory.h"

namespace kav::sim {
namespace {

using test::TemporaryRunDirectory;

// A running kavrilo-sim; its stdout announcement marks that the board is published.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipe ends themselves out of the new program. The copies that dup2
    // puts on 1 and 2 do not carry that flag, so they stay open as its stdout and stderr.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    // The child only redirects its output and starts the program. If execv fails it leaves with
    // _exit(127), which runs none of the exit handlers inherited from the test process.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> argv;
      // The name must go in before the pointers are collected, because inserting moves the strings
      // and would leave earlier pointers dangling.
      args.insert(args.begin(), KAVRILO_SIM_PROGRAM);
      for (auto& a : args) argv.push_back(a.data());
      // execv finds the end of the argument list by this null pointer.
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now. Otherwise reads from these pipes would not see
    // the end of the stream when the program exits.
    stdout_ = UniqueFd(out[0]);
    stderr_ = UniqueFd(err[0]);
  }
  // A test that fails early leaves the program running. It is killed and then waited for, so no
  // zombie process remains.
  ~SimProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The first stdout line, waiting up to `timeoutMs` for it.
  std::string announcement(int timeoutMs = 20000) {
    std::string line;
    char c = 0;
    pollfd p{stdout_.get(), POLLIN, 0};
    // Reading single bytes leaves whatever follows the newline in the pipe. The timeout applies to
    // the wait for each byte. If the program ends without writing, read returns 0 and the line
    // stays empty, which is how tests recognise a refused start.
    while (::poll(&p, 1, timeoutMs) > 0 && ::read(stdout_.get(), &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  // Sends `signal` and returns the exit status.
  int stop(int signal) {
    ::kill(pid_, signal);
    // The value is the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS. Signal 0
    // delivers nothing, so stop(0) just waits for a program that ends on its own.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // After the wait the process id may be reused, so the destructor must no longer send a signal
    // to it.
    exited_ = true;
    return status;
  }

  // Everything the program wrote to stderr (after it ended).
  std::string errors() {
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    // The loop runs until the end of the stream and would block while the program is alive, so
    // stop() has to come first. The text is consumed, and a second call returns nothing.
    while ((n = ::read(stderr_.get(), buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// A client's search: every <serial>.board in the run-time directory with the serial its .info names.
std::optional<std::string> findBoard(const std::string& serial) {
  for (const auto& entry : std::filesystem::directory_iterator(defaultRunDirectory())) {
    if (entry.path().extension() != ".board") continue;
    std::ifstream info(std::filesystem::path(entry.path()).replace_extension(".info"));
    std::string line;
    while (std::getline(info, line)) {
      // The whole line must match, so a search for PROG-1 does not find PROG-10. Without a
      // readable .info the inner loop does not run and the entry is skipped.
      if (line == "serial=" + serial) return entry.path().string();
    }
  }
  return std::nullopt;
}

bool exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so even a dangling link left behind would count as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

// The read address is the write address with the lowest bit set: v_max of motor 1 is written at
// 0x26 and read at 0x27.
const Message kReadVmaxMotor1{0x72, 0x27};

TEST(Program, FoundThroughTheRunDirectoryAndEndsCleanlyOnEitherSignal) {
  for (int signal : {SIGINT, SIGTERM}) {
    // Each signal gets a fresh directory, declared before the processes so that it is removed
    // after they have ended.
    TemporaryRunDirectory dir;  // KAVRILO_SIM_DIR
    SimProcess sim({"--serial", "PROG-1", "--release", "0x0200", "--no-eeprom-file"});
    // Waiting for the announcement is necessary: before it, the entries may not be there for the
    // search to find.
    ASSERT_NE(sim.announcement().find("PROG-1"), std::string::npos);
    SimProcess other({"--serial", "PROG-2", "--no-eeprom-file"});
    ASSERT_NE(other.announcement().find("PROG-2"), std::string::npos);

    const auto path = findBoard("PROG-1");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() + "/PROG-1.board");
    std::ifstream info(dir.path() + "/PROG-1.info");
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_NE(text.str().find("release=0x0200\n"), std::string::npos);
    {
      SimClient client(*path);
      EXPECT_EQ(client.exchange({0x42}), (Message{0xFF, 0xFA}));
      EXPECT_EQ(client.exchange(kReadVmaxMotor1), (Message{0x72, 0x27, 0x15, 0x00, 0x01, 0x5E}));
    }
    const int status = sim.stop(signal);
    // WIFEXITED is false for a process that the signal itself killed, so this also shows that the
    // program handled the signal and returned 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << signal;
    EXPECT_FALSE(exists(dir.path() + "/PROG-1.board"));
    EXPECT_FALSE(exists(dir.path() + "/PROG-1.info"));
    EXPECT_TRUE(findBoard("PROG-2")) << "the other simulator is still there";
    other.stop(SIGTERM);
  }
}

TEST(Program, EepromSurvivesARestart) {
  TemporaryRunDirectory dir;
  {
    SimProcess sim({"--serial", "KEEP"});
    ASSERT_FALSE(sim.announcement().empty());
    SimClient client(dir.path() + "/KEEP.board");
    // A missing reply becomes an empty message, on which at(0) throws, so a timeout fails the test
    // clearly. 0x04D2 is 1234.
    ASSERT_EQ(client.exchange({0x77, 0x26, 0x00, 0x04, 0xD2}).value_or(Message{}).at(0),
              0x77);  // v_max 1234
    ASSERT_EQ(client.exchange({0x73, 0x00}), (Message{0x73, 0x00}));
    // Three bytes follow the count: the word address 0x10, then the data BE EF that is read back
    // after the restart.
    ASSERT_EQ(client.exchange({0x57, 0xA0, 3, 0, 0x10, 0xBE, 0xEF}).value_or(Message{}).at(2),
              0x03);
    // stop() waits until the process is gone, so the next one does not meet a live board with the
    // same serial.
    sim.stop(SIGTERM);
  }
  SimProcess sim({"--serial", "KEEP"});
  ASSERT_FALSE(sim.announcement().empty());
  SimClient client(dir.path() + "/KEEP.board");
  EXPECT_EQ(client.exchange(kReadVmaxMotor1), (Message{0x72, 0x27, 0x15, 0x00, 0x04, 0xD2}));
  // One byte is written, the word address 0x10, and two are read; both counts are sent low byte
  // first. The data starts at index 6 of the reply.
  EXPECT_EQ(client.exchange({0x08, 0xA0, 1, 0, 2, 0, 0x10}),
            (Message{0x08, 0xA0, 0x03, 0x0D, 2, 0, 0xBE, 0xEF}));
}

TEST(Program, CorruptEepromFileGivesDefaultsAndAMessage) {
  TemporaryRunDirectory dir;
  const std::string eeprom = dir.path() + "/board.eeprom";
  // The temporary stream is closed at the end of the statement, so the broken content is in the
  // file before the program starts.
  std::ofstream(eeprom) << "not an EEPROM image";
  SimProcess sim({"--serial", "BROKEN", "--eeprom", eeprom});
  ASSERT_FALSE(sim.announcement().empty());
  {
    SimClient client(dir.path() + "/BROKEN.board");
    EXPECT_EQ(client.exchange(kReadVmaxMotor1), (Message{0x72, 0x27, 0x15, 0x00, 0x01, 0x5E}));
  }
  // The size is compared while the program still runs, so the file must have been replaced before
  // shutdown.
  EXPECT_EQ(std::filesystem::file_size(eeprom), encodeImage(NonVolatileImage{}).size())
      << "replaced by the defaults";
  sim.stop(SIGTERM);
  EXPECT_NE(sim.errors().find("EEPROM file " + eeprom), std::string::npos);
}

TEST(Program, RefusesABadSerialWithAReason) {
  TemporaryRunDirectory dir;
  // Used as a file name, this serial would put the entries outside the run-time directory.
  SimProcess sim({"--serial", "../escape", "--no-eeprom-file"});
  EXPECT_EQ(sim.announcement(), "");
  // The empty announcement already means that stdout was closed or stayed silent; stop(0) then
  // collects the exit code without a signal. A bad serial gives 1, an interval out of range gives
  // 2.
  const int status = sim.stop(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(sim.errors().find("serial number"), std::string::npos);
}

// --interval sets bInterval and turns frame timing on: three one-report exchanges in a row take
// at least two more polls 2 ms apart. An interval beyond full speed's range is refused.
TEST(Program, IntervalPacesReportsByFramesAndIsBounded) {
  TemporaryRunDirectory dir;
  {
    SimProcess sim({"--serial", "FRAMED", "--no-eeprom-file", "--interval", "2"});
    ASSERT_NE(sim.announcement(), "");
    const std::optional<std::string> path = findBoard("FRAMED");
    ASSERT_TRUE(path);
    SimClient client(*path);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(client.exchange({0x99}), (std::vector<std::uint8_t>{0xFF, 0xFA}));
    // The first exchange may meet a poll at once, the other two wait for later ones: 2 × 2 ms = 4
    // ms. Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4));
    sim.stop(SIGTERM);
  }
  // 0 and 256 are the values just outside the range 1 to 255.
  for (const char* interval : {"0", "256"}) {
    SimProcess sim({"--serial", "FRAMED", "--no-eeprom-file", "--interval", interval});
    EXPECT_EQ(sim.announcement(), "") << interval;
    const int status = sim.stop(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << interval;
  }
}

}  // namespace
}  // namespace kav::sim
