// The kavrilo tool with a stage profile, against a kavrilo-sim of its own: moves by axis name in
// the axis's units, soft limits refusing before anything moves, and 'profile check'.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "run_directory.h"
#include "subprocess.h"

namespace {

using Json = nlohmann::json;
using kav::test::Finished;
using kav::test::Process;

constexpr const char* kProfile = R"([[axis]]
name = "focus"
board = "SIM0001"
motor = 0
unit = "mm"
steps_per_unit = 3200
limits = [-5.0, 40.0]
velocity = 3.0
acceleration = 20.0

[[axis]]
name = "turn"
board = "SIM0001"
motor = 1
unit = "deg"
steps_per_unit = 100
offset = 10.0
sign = -1
)";

class AxesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    profilePath_ = runDir_.path() + "/stages.toml";
    std::ofstream(profilePath_) << kProfile;
    // The marks of referenced motors, private to the test.
    setenv("XDG_STATE_HOME", (runDir_.path() + "/state").c_str(), 1);
    startSimulator();
    // The focus stage's soft limits trust its position once it is given one.
    json({"set-position", "0", "0"});
  }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  // Switches far beyond the stage's travel, unless a test homes against one.
  void startSimulator(const std::string& switches = "-8000000,8000000") {
    sim_.reset();
    sim_ = std::make_unique<Process>(std::vector<std::string>{
        KAVRILO_SIM_PATH, "--serial", "SIM0001", "--no-eeprom-file", "--switches", switches});
    ASSERT_TRUE(sim_->waitForLine("kavrilo-sim: board SIM0001 at"));
  }

  Finished kavrilo(std::vector<std::string> args) const {
    args.insert(args.begin(), {KAVRILO_CLI_PATH, "--profile", profilePath_});
    return kav::test::run(args);
  }
  Json json(std::vector<std::string> args) const {
    args.push_back("--json");
    const Finished result = kavrilo(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Json::accept(result.out) ? Json::parse(result.out) : Json();
  }
  int position(std::size_t motor) const { return json({"status"})["motors"][motor]["position"]; }

  kav::test::TemporaryRunDirectory runDir_;
  std::string profilePath_;
  std::unique_ptr<Process> sim_;
};

TEST_F(AxesProgram, AMoveByNameEndsAtTheStepOfItsUnits) {
  const Json moved = json({"move", "focus", "12.35"});
  const Json& motor = moved["motors"][0];
  EXPECT_EQ(motor["motor"], 0);
  EXPECT_EQ(motor["position"], 39520);
  EXPECT_EQ(motor["axis"], "focus");
  EXPECT_EQ(motor["unit"], "mm");
  EXPECT_DOUBLE_EQ(motor["value"].get<double>(), 12.35);
  EXPECT_EQ(motor["vmax_hz"], 9600);  // 3 mm/s from the profile
  EXPECT_EQ(position(0), 39520);
  const Json status = json({"status"})["motors"];
  EXPECT_EQ(status[0]["axis"], "focus");
  EXPECT_DOUBLE_EQ(status[0]["value"].get<double>(), 12.35);
  EXPECT_EQ(status[1]["axis"], "turn");
  EXPECT_DOUBLE_EQ(status[1]["value"].get<double>(), 10.0);
  EXPECT_FALSE(status[2].contains("axis"));
  EXPECT_NE(kavrilo({"status"}).out.find("focus      0  mm       12.35"), std::string::npos);

  // Offset and sign: -1 * steps / 100 + 10 = 5 deg at step 500.
  EXPECT_EQ(json({"move", "turn:5"})["motors"][0]["position"], 500);
  EXPECT_EQ(json({"move", "turn:-1", "--relative"})["motors"][0]["position"], 600);
  EXPECT_EQ(json({"move", "focus", "-20", "--steps", "--relative"})["motors"][0]["position"],
            39500);
}

TEST_F(AxesProgram, ASoftLimitRefusesBeforeAnythingMoves) {
  json({"move", "focus", "12"});
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"move", "focus", "40.01"},
                                             {"move", "focus", "28.5", "--relative"},
                                             {"move", "focus", "-6"},
                                             {"move", "focus", "128001", "--steps"}}) {
    const Finished refused = kavrilo(args);
    EXPECT_EQ(refused.exitCode, 2) << args[2];
    EXPECT_NE(refused.err.find("soft limit"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(position(0), 38400);
  EXPECT_EQ(kavrilo({"move", "nothere", "1"}).exitCode, 2);
  EXPECT_EQ(kavrilo({"move", "focus:1", "0:5"}).exitCode, 2);
}

TEST_F(AxesProgram, AJogRunsToTheSoftLimitAndStopsThere) {
  json({"set-position", "0", "121600"});  // 38 mm
  // Started and left: the board itself stops the motor at the limit, with no one watching.
  const Json started = json({"jog", "focus", "3", "--no-wait"});
  EXPECT_EQ(started["limit"], 128000);
  EXPECT_EQ(started["velocity_hz"], 9600);
  EXPECT_EQ(kavrilo({"wait", "0"}).exitCode, 0);
  EXPECT_EQ(position(0), 128000);

  const Finished further = kavrilo({"jog", "focus", "1"});
  EXPECT_EQ(further.exitCode, 2);
  EXPECT_NE(further.err.find("soft limit 40 mm"), std::string::npos) << further.err;
  EXPECT_EQ(position(0), 128000);
  // Toward the other limit it runs, and the jog followed to its end says where it stopped; the
  // motor has its own v_max again after it.
  json({"set-position", "0", "-14400"});  // -4.5 mm
  const Json own = json({"params", "set", "0", "vmax", "5000"});
  EXPECT_EQ(json({"jog", "focus", "-1"})["position"], -16000);
  EXPECT_EQ(json({"params", "get", "0"})["motors"][0]["vmax_hz"], own["vmax_hz"]);
}

TEST_F(AxesProgram, SoftLimitsTrustAPositionOnlyOnceItIsReferenced) {
  EXPECT_EQ(json({"status"})["motors"][0]["referenced"], true);
  json({"move", "focus", "1"});
  // A restarted board counts from 0 wherever its motors stand.
  startSimulator("-2000,8000000");
  const Json status = json({"status"})["motors"];
  EXPECT_EQ(status[0]["referenced"], false);
  EXPECT_EQ(status[1]["referenced"], false);
  EXPECT_NE(kavrilo({"status"}).out.find("no (home it or set its position)"), std::string::npos);
  const Finished refused = kavrilo({"move", "focus", "1"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("not referenced"), std::string::npos) << refused.err;
  EXPECT_EQ(kavrilo({"jog", "focus", "1", "--no-wait"}).exitCode, 2);
  EXPECT_EQ(position(0), 0);
  // The axis without soft limits moves; an override moves the other; homing references it.
  EXPECT_EQ(json({"move", "turn", "9"})["motors"][0]["position"], 100);
  EXPECT_EQ(json({"move", "focus", "0.5", "--unreferenced"})["motors"][0]["position"], 1600);
  json({"home", "0", "--velocity", "8000"});
  EXPECT_EQ(json({"status"})["motors"][0]["referenced"], true);
  EXPECT_EQ(kavrilo({"move", "focus", "0.25"}).exitCode, 0);
}

TEST_F(AxesProgram, ALinearMoveKeepsToTheLineAndGivesTheMotorsTheirRatesBack) {
  for (const char* motor : {"0", "1", "2"}) {
    json({"params", "set", motor, "vmax", "11713"});
    json({"params", "set", motor, "amax", "40000"});
  }
  const Json own = json({"params", "get"})["motors"];
  const Json moved = json({"move", "0:30000", "1:12000", "2:-5000", "--linear"});
  for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(moved["motors"][m]["arrived"], true);
  EXPECT_EQ(position(0), 30000);
  EXPECT_EQ(position(1), 12000);
  EXPECT_EQ(position(2), -5000);
  const Json& line = moved["line"];
  EXPECT_LT(line["deviation_share"].get<double>(), 0.01) << line;
  // Each motor's share of the line's speed: within a few per cent of its share of the travel.
  const double lead = line["vmax_hz"][0].get<double>();
  EXPECT_NEAR(line["vmax_hz"][1].get<double>() / lead, 0.4, 0.02) << line;
  EXPECT_NEAR(line["vmax_hz"][2].get<double>() / lead, 5000.0 / 30000.0, 0.02) << line;
  EXPECT_EQ(json({"params", "get"})["motors"], own);
  EXPECT_EQ(kavrilo({"move", "0:1", "1:2", "--linear", "--no-wait"}).exitCode, 2);
}

TEST_F(AxesProgram, CheckNamesTheFaultAndAMoveRefusesABrokenProfile) {
  const Json good = json({"profile", "check"});
  EXPECT_EQ(good["valid"], true);
  EXPECT_EQ(good["axes"][0]["velocity"]["register"], 1678);

  std::ofstream(profilePath_, std::ios::app) << "\n[[axis]]\nname = \"focus\"\n";
  const Finished bad = kavrilo({"profile", "check"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("stages.toml:20: axis[2].name: 'focus' names the axis of line 1"),
            std::string::npos)
      << bad.err;
  const Finished refused = kavrilo({"move", "focus", "1"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("profile check"), std::string::npos) << refused.err;
  EXPECT_EQ(position(0), 0);
}

}  // namespace
