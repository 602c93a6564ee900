// Listing against a simulator that does not accept connections (stopped, or too busy): its
// listen queue fills, and the listing leaves it out rather than wait for it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "host/simulated_board.h"
#include "run_directory.h"
#include "kavrilo.h"
#include "library/lifecycle.h"
#include "base/unique_fd.h"

namespace {

using kav::UniqueFd;

// The path and its terminating NUL must fit in sun_path, as the copy does not check the length.
sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A board socket that nobody accepts on, with its listen queue full.
class StuckBoard {
 public:
  StuckBoard(const std::string& dir, const std::string& infoText) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // listing can read it.
    std::ofstream(dir + "/STUCK.info") << infoText;
    const sockaddr_un address = addressOf(dir + "/STUCK.board");
    listener_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    EXPECT_EQ(::listen(listener_.get(), 0), 0);
    // Connects until one attempt fails. The clients are non-blocking, so a full queue gives EAGAIN
    // at once instead of hanging the test; any other error leaves full_ false, as do 64 successes.
    for (int i = 0; i < 64; ++i) {
      UniqueFd client(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0) {
        full_ = errno == EAGAIN;
        return;
      }
      queued_.push_back(std::move(client));
    }
  }
  bool full() const { return full_; }

 private:
  UniqueFd listener_;
  // Holds the unaccepted connections open as long as the object lives.
  std::vector<UniqueFd> queued_;
  bool full_ = false;
};

TEST(Listing, ABoardThatDoesNotAcceptIsLeftOutAndTheOthersAreListed) {
  kav::test::TemporaryRunDirectory dir;
  kav::libraryLoad();
  {
    kav::sim::HostOptions options;
    options.runDirectory = dir.path();
    options.manualClock = true;
    options.identity.serial = "LIVE01";
    kav::sim::SimulatedBoard live(options);
    std::ifstream info(live.infoPath());
    std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    // The 13 characters replaced are "serial=" (7) and "LIVE01" (6), so the stuck board's info
    // differs from the live one's only in its serial.
    text.replace(text.find("serial=LIVE01"), 13, "serial=STUCK");
    const StuckBoard stuck(dir.path(), text);
    // Without a full queue the checks below would not exercise the refused connection.
    ASSERT_TRUE(stuck.full());
    EXPECT_EQ(enumdevices(), 1);
    EXPECT_STREQ(getserialnumber(0), "LIVE01");
    // Left out of the listing, the serial counts as unknown, not as a board that failed to open.
    EXPECT_EQ(opendevicebyserial("STUCK"), ERR_SERIAL_NUM_NOT_FOUND);
    EXPECT_EQ(opendevicebyserial("LIVE01"), SUCCESS);
    closedevice();
  }
  kav::libraryUnload();
}

}  // namespace
