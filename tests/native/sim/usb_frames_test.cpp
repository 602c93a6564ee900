// USB frame timing: the polled frames of an interrupt endpoint, and the in-process host pacing
// its reports by them.
#include "board/usb_frames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/sim_client.h"
#include "host/simulated_board.h"
#include "run_directory.h"

namespace kav::sim {
namespace {

using namespace std::chrono_literals;
using Clock = FrameSchedule::Clock;

TEST(FrameSchedule, EachReportTakesTheNextPolledFrameNotUsedYet) {
  const Clock::time_point epoch{};
  struct Case {
    std::uint32_t interval;
    std::vector<std::chrono::microseconds> ready;  // since the epoch, in the order the reports go
    std::vector<std::chrono::microseconds> slots;
  };
  // clang-format off
  const Case cases[] = {
      {1, {0us, 0us, 0us},            {0us, 1000us, 2000us}},   // a burst: one per frame
      {1, {300us, 1000us, 5200us},    {1000us, 2000us, 6000us}}, // a frame already used is skipped
      {4, {1us, 3999us, 4000us},      {4000us, 8000us, 12000us}},
      {0, {1500us},                   {2000us}},                 // bInterval 0 counts as 1
      {300, {1us},                    {255000us}},               // beyond full speed's 255
  };
  // clang-format on
  for (const Case& c : cases) {
    FrameSchedule schedule(epoch, c.interval);
    for (std::size_t i = 0; i < c.ready.size(); ++i)
      EXPECT_EQ(schedule.slotFor(epoch + c.ready[i]) - epoch, c.slots[i])
          << c.interval << " #" << i;
  }
}

// The board takes at most one report per OUT frame and sends at most one per IN frame, so a
// burst cannot come back sooner than its frames allow (a floor, whatever the machine's load).
TEST(UsbFramedHost, ReportsCrossTheBusOnePerPolledFrame) {
  struct Case {
    std::uint32_t interval;
    std::vector<std::uint8_t> request;
    int requests;
    std::size_t replyReports;
    std::chrono::milliseconds floor;  // from the first report written to the last one received
  };
  const std::vector<std::uint8_t> unknownCommand = {0x99};
  const std::vector<std::uint8_t> kilobyteRead = {0x52, 0xA0, 0x00, 0x04};  // 1030-byte reply
  // clang-format off
  const Case cases[] = {
      {1, unknownCommand, 5, 1,  4ms},   // five OUT frames in a row
      {3, unknownCommand, 3, 1,  6ms},   // every third frame
      {1, kilobyteRead,   1, 18, 17ms},  // eighteen IN frames in a row
  };
  // clang-format on
  for (const Case& c : cases) {
    test::TemporaryRunDirectory dir;
    HostOptions options;
    options.runDirectory = dir.path();
    options.manualClock = true;
    options.identity.serial = "FRAMES";
    options.usb = {true, c.interval};
    SimulatedBoard board(options);
    SimClient client(board.devicePath());
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < c.requests; ++i) ASSERT_TRUE(client.sendMessage(c.request));
    std::size_t reports = 0;
    for (int i = 0; i < c.requests; ++i) {
      for (bool last = false; !last; ++reports) {
        const auto packet = client.receivePacket(2000);
        ASSERT_TRUE(packet) << c.interval;
        last = packet->size() > 1 && (*packet)[1] != 0;  // the last-chunk flag
      }
    }
    EXPECT_GE(Clock::now() - start, c.floor) << c.interval;
    EXPECT_EQ(reports, c.replyReports * static_cast<std::size_t>(c.requests));
  }
}

}  // namespace
}  // namespace kav::sim
