// The board watch: board sockets coming and going in real directories. hidraw nodes, which the
// watch learns of from udev, are watched in the hidraw tier (tests/hidraw) on a umockdev testbed.
#include "platform/posix/board_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kavrilo.h"

namespace kav::boardwatch {
namespace {

// Each watch test works in its own temporary directory, where it opens a watch, creates or deletes
// sockets and files, and compares the events that follow with the expected ones. `drain` empties
// the watch without blocking and copies each event into a `Seen`, which can be compared and
// printed. The run-time directory is at first only a path, so a test can open its watch before or
// after creating it. Two further tests check the rules for socket names and path lengths without a
// watch.
struct Seen {
  std::uint32_t kind;
  std::uint32_t source;
  std::string path;
  bool operator==(const Seen& other) const {
    return kind == other.kind && source == other.source && path == other.path;
  }
};

// GoogleTest finds this operator by argument-dependent lookup when it prints a failed comparison,
// so it has to stay in the namespace of `Seen`.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << std::hex << "{0x" << seen.kind << ", " << seen.source << ", " << seen.path << "}";
}

// A temporary directory with a run-time directory below it.
class BoardWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavrilo-watch-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    runtimeDir_ = root_ + "/run";
  }
  void TearDown() override {
    // Closing a bound Unix socket leaves its file in place; the removal of the whole tree below
    // takes care of that.
    for (int fd : sockets_) ::close(fd);
    ASSERT_EQ(std::system(("rm -rf " + root_).c_str()), 0);
  }

  void makeRuntimeDir() { ASSERT_EQ(mkdir(runtimeDir_.c_str(), 0700), 0); }

  // Binds a listening SOCK_SEQPACKET socket at `path`, as a simulated board announces itself.
  void bindBoard(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_GE(fd, 0);
    // The descriptor is kept so the socket goes on listening until TearDown, even after its file
    // is unlinked.
    sockets_.push_back(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero of the cleared address remains behind the copied
    // path to end it.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(listen(fd, 4), 0);
  }

  static void makeFile(const std::string& path) { std::ofstream(path) << "x\n"; }

  // Every event pending now. inotify queues an event before the call that caused it returns,
  // so nothing needs waiting for.
  static std::vector<Seen> drain(TBoardWatch& watch) {
    // `next` gives 1 for each event and 0 when none is left. Any other result also ends the loop
    // and then fails the check after it.
    std::vector<Seen> seen;
    TBoardEvent event{};
    int got = 0;
    while ((got = watch.next(event)) == 1) seen.push_back({event.kind, event.source, event.path});
    EXPECT_EQ(got, 0);
    return seen;
  }

  std::unique_ptr<TBoardWatch> open() { return TBoardWatch::open(runtimeDir_); }

  std::string root_, runtimeDir_;
  std::vector<int> sockets_;
};

TEST_F(BoardWatchTest, ReportsABoardSocketComingAndGoingAndNothingElse) {
  makeRuntimeDir();
  auto watch = open();
  ASSERT_NE(watch, nullptr);
  const std::string board = runtimeDir_ + "/SIM-0001.board";

  // Three entries that must stay silent: a wrong suffix, a space in the name, and a directory
  // whose name alone would pass. The real socket comes last, so stray events would appear ahead of
  // its own.
  makeFile(runtimeDir_ + "/SIM-0001.info");
  makeFile(runtimeDir_ + "/bad name.board");
  ASSERT_EQ(mkdir((runtimeDir_ + "/dir.board").c_str(), 0700), 0);
  bindBoard(board);
  pollfd readable{watch->fd(), POLLIN, 0};
  // With a timeout of 0, poll only asks whether an event is waiting now. After the drain the same
  // question must give 0, or a client's poll loop would spin.
  EXPECT_EQ(poll(&readable, 1, 0), 1);
  EXPECT_EQ(drain(*watch), (std::vector<Seen>{{KAVRILO_BOARD_ARRIVED, KAVRILO_BOARD_SIMULATED, board}}));
  EXPECT_EQ(poll(&readable, 1, 0), 0);

  ASSERT_EQ(unlink(board.c_str()), 0);
  // Deleting the .info file must be as silent as creating it was.
  ASSERT_EQ(unlink((runtimeDir_ + "/SIM-0001.info").c_str()), 0);
  EXPECT_EQ(drain(*watch), (std::vector<Seen>{{KAVRILO_BOARD_REMOVED, KAVRILO_BOARD_SIMULATED, board}}));
}

TEST_F(BoardWatchTest, FollowsARuntimeDirectoryThatComesLaterAndGoesAgain) {
  auto watch = open();
  ASSERT_NE(watch, nullptr);
  const std::string first = runtimeDir_ + "/A.board", second = runtimeDir_ + "/B.board";

  makeRuntimeDir();
  bindBoard(first);  // may come before the watch sees the directory: found by looking into it
  bindBoard(second);
  auto arrived = drain(*watch);
  // The count together with the search for both paths means that each board was reported exactly
  // once, in whatever order.
  EXPECT_EQ(arrived.size(), 2u);
  for (const std::string& board : {first, second})
    EXPECT_NE(std::find(arrived.begin(), arrived.end(), Seen{KAVRILO_BOARD_ARRIVED, KAVRILO_BOARD_SIMULATED, board}),
              arrived.end())
        << board;

  // The order in which rm deletes the sockets is not fixed, so only the number and kind of the
  // events are checked.
  ASSERT_EQ(std::system(("rm -rf " + runtimeDir_).c_str()), 0);
  auto removed = drain(*watch);
  EXPECT_EQ(removed.size(), 2u);
  for (const Seen& seen : removed) EXPECT_EQ(seen.kind, KAVRILO_BOARD_REMOVED) << seen;

  // This is a new directory under the old path. The watch must pick it up again and report a board
  // it has already seen arrive and go.
  makeRuntimeDir();
  bindBoard(first);
  EXPECT_EQ(drain(*watch), (std::vector<Seen>{{KAVRILO_BOARD_ARRIVED, KAVRILO_BOARD_SIMULATED, first}}));
}

TEST_F(BoardWatchTest, OpenFailsWhenNeitherTheDirectoryNorItsParentExists) {
  // Cleared first, so that ENOENT can only come from the failed open. Here the parent is missing
  // too, unlike in the test above, where a missing run-time directory alone was accepted.
  errno = 0;
  EXPECT_EQ(TBoardWatch::open(root_ + "/none/run"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(BoardWatchTest, ExportsWatchTheDirectoryTheEnvironmentNames) {
  makeRuntimeDir();
  ASSERT_EQ(setenv("KAVRILO_SIM_DIR", runtimeDir_.c_str(), 1), 0);
  TBoardWatch* watch = openboardwatch();
  // The variable is needed only while the watch is opened. It is removed before the assertion,
  // which could leave the test early and let the setting leak into later ones.
  unsetenv("KAVRILO_SIM_DIR");
  ASSERT_NE(watch, nullptr);
  const std::string board = runtimeDir_ + "/SIM-7.board";
  bindBoard(board);

  pollfd readable{boardwatchfd(watch), POLLIN, 0};
  EXPECT_EQ(poll(&readable, 1, 0), 1);
  TBoardEvent event{};
  EXPECT_EQ(readboardwatch(watch, &event), 1);
  EXPECT_EQ((Seen{event.kind, event.source, event.path}), (Seen{KAVRILO_BOARD_ARRIVED, KAVRILO_BOARD_SIMULATED, board}));
  EXPECT_EQ(readboardwatch(watch, &event), 0);
  closeboardwatch(watch);
  closeboardwatch(nullptr);
}

TEST(BoardWatchNames, BoardSocketNames) {
  for (const char* name : {"SIM-0001.board", "a.b_c-9.board", "x.board"}) EXPECT_TRUE(isBoardSocketName(name)) << name;
  // In turn: nothing before the suffix, another suffix, text after the suffix, a space, a slash,
  // and the suffix in capitals.
  for (const char* name : {".board", "SIM.info", "SIM.board.tmp", "a b.board", "a/b.board", "SIM.BOARD"})
    EXPECT_FALSE(isBoardSocketName(name)) << name;
}

TEST(BoardWatchNames, PathsThatDoNotFitGiveNoEvent) {
  // Sized so that the directory, "/x.board" and the terminating zero fill the path array exactly.
  // One more character must give no event at all, not a shortened path.
  const std::string longest(KAVRILO_BOARD_PATH_CHARS - 1 - std::strlen("/x.board"), 'd');
  const auto fits = boardEventFor(KAVRILO_BOARD_SIMULATED, longest, "x.board", true);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(std::string(fits->path), longest + "/x.board");
  EXPECT_FALSE(boardEventFor(KAVRILO_BOARD_SIMULATED, longest + "d", "x.board", true).has_value());
}

}  // namespace
}  // namespace kav::boardwatch
