// The kavrilo program as a user runs it, against a kavrilo-sim of its own in a private run-time
// directory: its output, its JSON, its exit codes and its one-line messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "json_check.h"
#include "kavrilo.h"
#include "run_directory.h"
#include "subprocess.h"

namespace {

using kav::test::Finished;
using kav::test::Process;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

class KavriloProgram : public ::testing::Test {
 protected:
  void TearDown() override { sim_.reset(); }

  // Reference switches close by, so that homing runs are short.
  void startSimulator() {
    sim_ = std::make_unique<Process>(std::vector<std::string>{
        KAVRILO_SIM_PATH, "--no-eeprom-file", "--switches", "-2500,2500"});
    ASSERT_TRUE(sim_->waitForLine("kavrilo-sim: board SIM0001 at"));
  }

  static std::vector<std::string> command(std::vector<std::string> args) {
    args.insert(args.begin(), KAVRILO_CLI_PATH);
    return args;
  }
  static Finished kavrilo(std::vector<std::string> args) { return kav::test::run(command(std::move(args))); }

  // The board's homing state byte of `motor`, read through the library as any client reads it.
  static int homingStateOf(int motor) {
    std::uint8_t state[3] = {0xFF, 0xFF, 0xFF};
    if (enumdevices() < 1 || opendevicebyindex(0) != SUCCESS) return -1;
    const std::int32_t result = gethomingstate(&state[0], &state[1], &state[2], 1000);
    closedevice();
    return result == SUCCESS ? state[motor] : -1;
  }

  kav::test::TemporaryRunDirectory dir_;  // KAVRILO_SIM_DIR of the tool and of its simulator
  std::unique_ptr<Process> sim_;
};

TEST_F(KavriloProgram, ListsTheSimulatedBoardAsTextAndJson) {
  startSimulator();
  const Finished text = kavrilo({"list"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("SIM0001"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("V01.02"), std::string::npos) << text.out;
  const Finished json = kavrilo({"list", "--json"});
  EXPECT_TRUE(kav::test::isJson(json.out)) << json.out;
  EXPECT_NE(json.out.find(R"("serial":"SIM0001")"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("source":"simulated")"), std::string::npos) << json.out;
  EXPECT_NE(text.out.find("simulated"), std::string::npos) << text.out;
}

TEST_F(KavriloProgram, EveryReadCommandGivesJsonThatParses) {
  startSimulator();
  struct Case {
    std::vector<std::string> args;
    std::string key;
  };
  const Case cases[] = {
      {{"info"}, R"("last_motor":2)"},
      {{"status"}, R"("motors":[{"motor":0,"position":0)"},
      {{"params", "get", "1"}, R"("vmax_hz":)"},
      {{"i2c", "scan"}, R"("addresses":[)"},
      {{"i2c", "read", "0x50", "3"}, R"("bytes":[)"},
      {{"scl", "get"}, R"("frequency_hz":)"},
      {{"adc"}, R"("adc":[)"},
      {{"joystick", "tolerance"}, R"("tolerance":[)"},
      {{"watch", "--count", "2", "--interval", "20"}, R"("motors":)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const Finished result = kavrilo(args);
    EXPECT_EQ(result.exitCode, 0) << c.args[0] << ": " << result.err;
    EXPECT_NE(result.out.find(c.key), std::string::npos) << c.args[0] << ": " << result.out;
    for (const auto& line : lines(result.out)) EXPECT_TRUE(kav::test::isJson(line)) << line;
  }
}

TEST_F(KavriloProgram, MoveReachesItsTargetWithPlainProgressAndChartsTheProfile) {
  startSimulator();
  const std::string chart = dir_.path() + "/profile.png";
  const Finished move = kavrilo({"move", "0", "2000", "--vmax", "4000", "--amax", "60000", "--plot", chart});
  ASSERT_EQ(move.exitCode, 0) << move.err;
  const auto out = lines(move.out);
  ASSERT_GE(out.size(), 3u) << move.out;
  EXPECT_EQ(out.front().rfind("motor 0:   0%", 0), 0u) << move.out;  // not a terminal: lines
  EXPECT_NE(move.out.find("motor 0: 100%  x 2000 of 2000"), std::string::npos) << move.out;
  EXPECT_NE(move.out.find("motor 0 at 2000\n"), std::string::npos) << move.out;
  std::ifstream png(chart, std::ios::binary);
  std::string signature(8, '\0');
  png.read(&signature[0], 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");

  const Finished status = kavrilo({"status", "--json"});
  EXPECT_NE(status.out.find(R"({"motor":0,"position":2000,"target":2000,"velocity_hz":0)"),
            std::string::npos) << status.out;
}

TEST_F(KavriloProgram, HomingEndsOnTheReferenceSwitch) {
  startSimulator();
  const Finished home = kavrilo({"home", "1", "--velocity", "6000"});
  ASSERT_EQ(home.exitCode, 0) << home.err;
  EXPECT_NE(home.out.find("motor 1 homed at"), std::string::npos) << home.out;
  const Finished status = kavrilo({"status", "--json"});
  EXPECT_NE(status.out.find(R"("motor":1,)"), std::string::npos);
  EXPECT_NE(status.out.find(R"("left_switch":true,"right_switch":false},{"motor":2)"),
            std::string::npos) << status.out;
}

TEST_F(KavriloProgram, WritesAndReadsBackTheI2cEeprom) {
  startSimulator();
  const Finished write = kavrilo({"i2c", "write", "0x50", "0x10", "0x4B", "86"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_NE(write.out.find("wrote 3 bytes to 0x50"), std::string::npos) << write.out;
  const Finished text = kavrilo({"i2c", "wrd", "0x50", "2", "0x10"});
  EXPECT_EQ(text.out, "0x4B 0x56  |KV|\n");
  const Finished json = kavrilo({"i2c", "wrd", "0x50", "2", "0x10", "--json"});
  EXPECT_NE(json.out.find(R"("bytes":[75,86])"), std::string::npos) << json.out;
  const Finished save = kavrilo({"eeprom", "save"});
  EXPECT_EQ(save.exitCode, 0) << save.err;
}

TEST_F(KavriloProgram, BadInputGivesOneLineSayingWhatToDoAndAnExitCode) {
  startSimulator();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"frob"}, 2, "unknown command 'frob'"},
      {{"--json"}, 2, "no command given"},
      {{"move", "0"}, 2, "POSITION is required"},
      {{"move", "3", "100"}, 2, "MOTOR"},
      {{"move", "0", "ten"}, 2, "POSITION"},
      {{"move", "0", "100", "--vmax", "20000"}, 2, "at most 11713 Hz"},
      {{"params", "set", "0", "speed", "1"}, 2, "NAME"},
      {{"--serial", "NOPE", "status"}, 3, "no board with serial number 'NOPE'"},
      {{"--index", "4", "status"}, 3, "there is no board 4"},
      {{"i2c", "read", "0x51", "4"}, 1, "ERR_RDI2C_FAILED"},
  };
  for (const auto& c : cases) {
    const Finished result = kavrilo(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("kavrilo: ", 0), 0u) << result.err;
  }
}

TEST_F(KavriloProgram, WithoutABoardSaysHowToGetOne) {
  const Finished list = kavrilo({"list"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("no boards found"), std::string::npos) << list.out;
  const Finished status = kavrilo({"status"});
  EXPECT_EQ(status.exitCode, 3);
  EXPECT_EQ(status.err,
            "kavrilo: no board found: connect a board, or start the simulated one with kavrilo-sim\n");
}

TEST_F(KavriloProgram, CtrlCDuringAMoveStopsTheMotor) {
  startSimulator();
  Process move(command({"move", "0", "1000000", "--vmax", "2000"}));
  ASSERT_TRUE(move.waitForLine("motor 0:   0%"));
  move.signal(SIGINT);
  const Finished moved = move.finish();
  EXPECT_EQ(moved.exitCode, 130) << moved.err;
  EXPECT_NE(moved.err.find("interrupted: motor 0 stopped near"), std::string::npos) << moved.err;
  const Finished status = kavrilo({"status", "--json"});
  EXPECT_EQ(status.out.find(R"("target":1000000)"), std::string::npos) << status.out;
}

TEST_F(KavriloProgram, CtrlCDuringHomingAbortsTheRunOnTheBoard) {
  constexpr int kHomingAborted = 5;
  startSimulator();
  // 2500 steps to the left switch at 1000 Hz: the run is still searching when Ctrl-C comes.
  Process home(command({"home", "1", "--velocity", "1000"}));
  ASSERT_TRUE(home.waitForLine("homing motor 1: x"));
  home.signal(SIGINT);
  const Finished homed = home.finish();
  EXPECT_EQ(homed.exitCode, 130) << homed.err;
  EXPECT_EQ(lines(homed.err).size(), 1u) << homed.err;
  EXPECT_EQ(homed.err.rfind("kavrilo: interrupted: motor 1 stopped near", 0), 0u) << homed.err;
  EXPECT_EQ(homed.out.find("homed at"), std::string::npos) << homed.out;
  EXPECT_EQ(homingStateOf(1), kHomingAborted);
}

TEST_F(KavriloProgram, ASimulatorThatVanishesMidMoveEndsTheMoveWithAMessage) {
  startSimulator();
  Process move(command({"move", "0", "1000000", "--vmax", "2000"}));
  ASSERT_TRUE(move.waitForLine("motor 0:   0%"));
  sim_->signal(SIGTERM);
  const Finished moved = move.finish();
  EXPECT_EQ(moved.exitCode, 1) << moved.err;
  EXPECT_EQ(lines(moved.err).size(), 1u) << moved.err;
  EXPECT_NE(moved.err.find("stopped answering"), std::string::npos) << moved.err;
}

}  // namespace
