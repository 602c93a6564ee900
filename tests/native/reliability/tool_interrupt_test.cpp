// The kavrilo tool against a simulator that has stopped answering: a single Ctrl-C ends it as an
// interrupt; and a serial number must not be empty.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "host/simulated_board.h"
#include "run_directory.h"
#include "subprocess.h"

namespace {

using kav::test::Finished;
using kav::test::Process;

TEST(ToolInterrupt, ASingleCtrlCEndsAWaitForAnUnansweredCommand) {
  const kav::test::TemporaryRunDirectory dir;
  Process sim({KAVRILO_SIM_PATH, "--no-eeprom-file"});
  ASSERT_TRUE(sim.waitForLine("kavrilo-sim: board SIM0001 at"));
  sim.signal(SIGSTOP);  // it still takes connections into its queue, but answers nothing
  Process status({KAVRILO_CLI_PATH, "status", "--timeout", "3000"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  status.signal(SIGINT);
  const Finished ended = status.finish();
  sim.signal(SIGCONT);
  EXPECT_EQ(ended.exitCode, 130) << ended.err;
  EXPECT_EQ(ended.err.rfind("kavrilo: interrupted", 0), 0u) << ended.err;
}

TEST(ToolInterrupt, AnEmptySerialNumberIsAUsageError) {
  const Finished run = kav::test::run({KAVRILO_CLI_PATH, "--serial", "", "status"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("wants a serial number, not empty text"), std::string::npos) << run.err;
}

}  // namespace
