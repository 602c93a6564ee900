// The board watch seeing hidraw nodes come and go from the testbed's uevents, and a node the
// user may not open: the open's code and what the kavrilo tool says about it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "subprocess.h"
#include "hidraw_testbed.h"
#include "kavrilo.h"

namespace kav::test {
namespace {

using testing::HasSubstr;

struct Seen {
  std::uint32_t kind;
  std::uint32_t source;
  std::string path;
  bool operator==(const Seen& o) const {
    return kind == o.kind && source == o.source && path == o.path;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << std::hex << "{0x" << s.kind << ", " << s.source << ", " << s.path << "}";
}

// The events that come within a second, until `count` have come.
std::vector<Seen> events(TBoardWatch* watch, std::size_t count) {
  std::vector<Seen> seen;
  pollfd readable{boardwatchfd(watch), POLLIN, 0};
  while (seen.size() < count && poll(&readable, 1, 1000) == 1) {
    TBoardEvent event{};
    while (readboardwatch(watch, &event) == 1)
      seen.push_back({event.kind, event.source, event.path});
  }
  return seen;
}

TEST(HidrawWatch, ArrivalAndRemovalFromUevents) {
  HidrawTestbed bed;
  TBoardWatch* watch = openboardwatch();
  ASSERT_NE(watch, nullptr) << std::strerror(errno);
  bed.addBoard(4, BoardTree{}, true);
  EXPECT_EQ(events(watch, 1),
            (std::vector<Seen>{{KAVRILO_BOARD_ARRIVED, KAVRILO_BOARD_HIDRAW, "/dev/hidraw4"}}));
  EXPECT_EQ(enumdevices(), 1);
  bed.unplug(4);
  EXPECT_EQ(events(watch, 1),
            (std::vector<Seen>{{KAVRILO_BOARD_REMOVED, KAVRILO_BOARD_HIDRAW, "/dev/hidraw4"}}));
  EXPECT_EQ(enumdevices(), 0);
  TBoardEvent none{};
  EXPECT_EQ(readboardwatch(watch, &none), 0);
  closeboardwatch(watch);
}

// A node without read and write rights for the user, as a missing udev rule leaves it: the open
// fails with the code of the handle it could not open, and the tool names the node and the cure.
// Root opens every node, so as root the tool runs without the capabilities that override file
// permissions.
TEST(HidrawAccess, ANodeTheUserMayNotOpen) {
  const struct {
    mode_t mode;
    std::int32_t code;
    const char* shown;
  } table[] = {{0000, ERR_CREATE_WR_HANDLE, "(0x10008)"},
               {0200, ERR_CREATE_RD_HANDLE, "(0x1000A)"}};
  const bool root = ::geteuid() == 0;
  std::vector<std::string> argv;
  if (root) argv = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  argv.push_back(KAVRILO_CLI_PATH);
  for (const auto& row : table) {
    SCOPED_TRACE(row.shown);
    HidrawTestbed bed;
    bed.addBoard(0, BoardTree{});
    ASSERT_EQ(::chmod(bed.nodeFile(0).c_str(), row.mode), 0);
    if (!root) {
      ASSERT_EQ(enumdevices(), 1);
      EXPECT_EQ(opendevicebyindex(0), row.code);
    }
    argv.push_back("info");
    const Finished tool = run(argv);
    argv.pop_back();
    EXPECT_EQ(tool.exitCode, 3);
    EXPECT_THAT(tool.err, HasSubstr("opening board 0 failed"));
    EXPECT_THAT(tool.err, HasSubstr(row.shown));
    EXPECT_THAT(tool.err, HasSubstr("permission denied on /dev/hidraw0"));
    EXPECT_THAT(tool.err, HasSubstr("udevadm control --reload"));
    EXPECT_THAT(tool.err, HasSubstr("GROUP="));

    // The list names the node and marks it as a hidraw board: listing opens nothing.
    argv.push_back("list");
    const Finished list = run(argv);
    argv.pop_back();
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("hidraw"));
    EXPECT_THAT(list.out, HasSubstr("/dev/hidraw0"));
    EXPECT_THAT(list.out, HasSubstr("KV-000123"));
  }
}

}  // namespace
}  // namespace kav::test
