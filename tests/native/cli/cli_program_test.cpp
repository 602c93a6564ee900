// The kavrilo program as a user or a script runs it, against a kavrilo-sim of its own in a
// private run-time directory: its output, its JSON values, its exit codes and its messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "run_directory.h"
#include "subprocess.h"

namespace {

using Json = nlohmann::json;
using kav::test::Finished;
using kav::test::Process;

// getline drops each newline, so text ending in one adds no empty last element: "a\nb\n" gives two
// lines, while a blank line in the middle counts as one. Empty text gives an empty vector, so a
// caller that takes front() or back() needs some output to be there.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

// The one JSON object a command printed; a test failure and null if it is anything else.
Json parsed(const std::string& text) {
  // accept() reports bad text without throwing, where parse() would throw. It also refuses
  // anything after the first value, so two objects printed one after the other fail here.
  // ADD_FAILURE is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  if (!Json::accept(text)) {
    ADD_FAILURE() << "not one JSON value: " << text;
    return Json();
  }
  return Json::parse(text);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// googletest builds a new fixture object for each TEST_F, so each test begins with its own run
// directory and no simulator, and starts the boards it needs itself. The commands run as child
// processes, and what one leaves on the simulated board is there for the next to read. That is how
// the tests check an action: act with one process, then ask with another.
class KavriloProgram : public ::testing::Test {
 protected:
  // Child processes inherit this environment. A serial number left in the shell that runs the
  // tests would choose the board for commands that name none.
  void SetUp() override { unsetenv("KAVRILO_SERIAL"); }
  // Drops the Process objects while runDir_ still exists, since the fixture's members are
  // destroyed only after TearDown.
  void TearDown() override { sims_.clear(); }

  // Reference switches close by, so that homing runs are short.
  void startSimulator(const std::string& serial = "SIM0001") {
    // The switches sit 2500 steps to either side of 0. Tests rely on these numbers: a move to 3000
    // ends at 2500, and a long move to the right has at most 2500 steps before it is blocked.
    sims_.push_back(std::make_unique<Process>(std::vector<std::string>{
        KAVRILO_SIM_PATH, "--serial", serial, "--no-eeprom-file", "--switches", "-2500,2500"}));
    // Waits until the simulator has announced its board, so that a command started next can find
    // it. A failed ASSERT returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(sims_.back()->waitForLine("kavrilo-sim: board " + serial + " at"));
  }

  static std::vector<std::string> command(std::vector<std::string> args) {
    // The program's path becomes argv[0]. With empty args the result is the bare program, which is
    // how the case without a command is run.
    args.insert(args.begin(), KAVRILO_CLI_PATH);
    return args;
  }
  // `input` is the text for standard input, which the batch tests use with 'run -'; the pointer
  // must stay valid for the length of the call.
  static Finished kavrilo(std::vector<std::string> args, const std::string* input = nullptr) {
    return kav::test::run(command(std::move(args)), input);
  }
  // Runs a command with --json that must succeed, and returns its one object.
  static Json kavriloJson(std::vector<std::string> args) {
    // The option goes after the command and its arguments; `args` is a copy, so the caller's list
    // stays as it was. args[0] is read for the failure message, so the list must not be empty.
    args.push_back("--json");
    const Finished result = kavrilo(args);
    // EXPECT rather than ASSERT, because the function returns a value. After a failure the output
    // is still parsed, which can add a second failure for the same cause.
    EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
    return parsed(result.out);
  }
  // Starts a new process that opens the board, so it fails while another process holds the board.
  // `motor` is a position in the array, which equals the motor's number because status lists all
  // three in order.
  static Json motorStatus(std::size_t motor) { return kavriloJson({"status"})["motors"][motor]; }

  // The board's homing state byte of `motor`, read through the library as any client reads it.
  static int homingStateOf(int motor) {
    // Returns -1 if no board is found, or if the open or the read fails. It takes the board at
    // index 0, so it suits tests with one simulator.
    std::uint8_t state[3] = {0xFF, 0xFF, 0xFF};
    if (enumdevices() < 1 || opendevicebyindex(0) != SUCCESS) return -1;
    const std::int32_t result = gethomingstate(&state[0], &state[1], &state[2], 1000);
    // The board must be let go before the next command runs, as it can be open in one process at a
    // time. This is done before the result is looked at, so that a failed read closes it too.
    closedevice();
    return result == SUCCESS ? state[motor] : -1;
  }

  // The order of these members matters: dir_ is initialised from runDir_, so runDir_ has to come
  // first. Members are destroyed in reverse order, so sims_ goes before the directory.
  kav::test::TemporaryRunDirectory runDir_;  // KAVRILO_SIM_DIR of the tool and of its simulators
  const std::string dir_ = runDir_.path();
  std::vector<std::unique_ptr<Process>> sims_;
};

TEST_F(KavriloProgram, ListsTheSimulatedBoardAsTextAndJson) {
  startSimulator();
  const Finished text = kavrilo({"list"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "SIM0001")) << text.out;
  EXPECT_TRUE(contains(text.out, "V01.02")) << text.out;
  const Json boards = kavriloJson({"list"})["boards"];
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0]["index"], 0);
  EXPECT_EQ(boards[0]["serial"], "SIM0001");
  EXPECT_EQ(boards[0]["version"], "V01.02");
  EXPECT_EQ(boards[0]["source"], "simulated");
  EXPECT_TRUE(contains(text.out, "simulated")) << text.out;
}

TEST_F(KavriloProgram, EveryReadCommandGivesItsValuesAsJson) {
  startSimulator();
  EXPECT_EQ(kavriloJson({"info"})["last_motor"], 2);
  const Json status = kavriloJson({"status"});
  ASSERT_EQ(status["motors"].size(), 3u);
  // Comparing the whole object makes a missing or an additional key fail the test, which checks of
  // single keys would not do. The order of keys does not matter, because Json keeps them sorted.
  EXPECT_EQ(status["motors"][1], (Json{{"motor", 1},
                                       {"position", 0},
                                       {"target", 0},
                                       {"velocity_hz", 0},
                                       {"left_switch", false},
                                       {"right_switch", false}}));
  const Json params = kavriloJson({"params", "get", "1"})["motors"];
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0]["motor"], 1);
  EXPECT_GT(params[0]["vmax_hz"].get<int>(), 0);
  EXPECT_EQ(params[0]["microsteps"], 16);
  // A braced list of plain numbers becomes a JSON array, here [72, 80]; the order of the addresses
  // is part of the check.
  EXPECT_EQ(kavriloJson({"i2c", "scan"})["addresses"], (Json{0x48, 0x50}));
  const Json read = kavriloJson({"i2c", "read", "0x50", "3"});
  EXPECT_EQ(read["address"], 0x50);
  EXPECT_EQ(read["bytes"].size(), 3u);
  EXPECT_GT(kavriloJson({"scl", "get"})["frequency_hz"].get<int>(), 0);
  EXPECT_EQ(kavriloJson({"adc"})["adc"].size(), 3u);
  EXPECT_EQ(kavriloJson({"joystick", "tolerance"})["tolerance"].size(), 3u);

  // watch prints one object per refresh, each on its own line, so the output as a whole is not one
  // JSON value and has to be parsed line by line.
  const Finished watch = kavrilo({"watch", "--count", "2", "--interval", "20", "--json"});
  EXPECT_EQ(watch.exitCode, 0) << watch.err;
  const auto refreshes = lines(watch.out);
  ASSERT_EQ(refreshes.size(), 2u) << watch.out;
  std::string previous;
  for (const auto& line : refreshes) {
    const Json refresh = parsed(line);
    const std::string timestamp = refresh["timestamp"];
    EXPECT_EQ(timestamp.size(), 24u) << timestamp;  // 2026-12-24T12:25:08.125Z
    EXPECT_EQ(timestamp.back(), 'Z');
    // The fields have a fixed width and run from year to millisecond, so comparing the strings
    // compares the times. `previous` starts empty, and every string is at least as great as the
    // empty one, so the first refresh passes.
    EXPECT_GE(timestamp, previous);
    previous = timestamp;
    EXPECT_EQ(refresh["motors"].size(), 3u);
  }
}

TEST_F(KavriloProgram, EveryActionSaysInJsonWhatItDid) {
  startSimulator();
  // The commands of this test build on one another. This move leaves motor 0 at 1500, which makes
  // the 'zero' that follows a real change.
  const Json move = kavriloJson({"move", "0", "1500", "--vmax", "4000", "--amax", "60000"});
  EXPECT_EQ(move["action"], "move");
  EXPECT_EQ(move["motors"][0], (Json{{"motor", 0},
                                     {"vmax_hz", 4000},
                                     {"amax_hz_per_s", 60000},
                                     {"start", 0},
                                     {"target", 1500},
                                     {"position", 1500},
                                     {"velocity_hz", 0},
                                     {"arrived", true}}));
  EXPECT_EQ(kavriloJson({"zero", "0"}),
            (Json{{"action", "set_position"}, {"motor", 0}, {"position", 0}}));
  // This sets the position counter of motor 1 without a move. The stop and the wait below must
  // both report -300, which shows that neither of them moved the motor or reset the counter.
  EXPECT_EQ(kavriloJson({"set-position", "1", "-300"})["position"], -300);
  // The additional pair of braces around the object makes "motors" an array with one element
  // instead of an object.
  EXPECT_EQ(kavriloJson({"stop", "1"}),
            (Json{{"action", "stop"}, {"motors", {{{"motor", 1}, {"stop_position", -300}}}}}));
  EXPECT_EQ(kavriloJson({"wait", "0", "1"})["motors"][1], (Json{{"motor", 1}, {"position", -300}}));
  EXPECT_EQ(kavriloJson({"params", "set", "0", "vmax", "4000"}),
            (Json{{"action", "params_set"}, {"motor", 0}, {"name", "vmax"}, {"vmax_hz", 4000}}));
  // The count covers the data bytes 0x00 and 0x4B, not the slave address.
  EXPECT_EQ(kavriloJson({"i2c", "write", "0x50", "0x00", "0x4B"})["count"], 2);
  EXPECT_EQ(kavriloJson({"scl", "set", "100000"})["action"], "scl_set");
  EXPECT_EQ(kavriloJson({"joystick", "mode", "0"}),
            (Json{{"action", "joystick_mode"}, {"mode", 0}}));
  EXPECT_EQ(kavriloJson({"joystick", "tolerance", "1", "2", "3"})["tolerance"], (Json{1, 2, 3}));
  for (const char* what : {"save", "load", "defaults"})
    EXPECT_EQ(kavriloJson({"eeprom", what})["action"], std::string("eeprom_") + what);
  const Json home = kavriloJson({"home", "1", "--velocity", "1000"});
  EXPECT_EQ(home["action"], "home");
  EXPECT_EQ(home["motor"], 1);
  // The homing run has already ended, since 'home' waits for it. An abort with nothing left to
  // abort must still succeed.
  EXPECT_EQ(kavriloJson({"home", "1", "--abort"})["action"], "abort_homing");
  // The motor keeps turning after this command has exited, until the 'stop 2' below.
  const Json jog = kavriloJson({"jog", "2", "500", "--no-wait"});
  EXPECT_EQ(jog, (Json{{"action", "jog"}, {"motor", 2}, {"velocity_hz", 500}, {"running", true}}));
  EXPECT_EQ(kavriloJson({"stop", "2"})["motors"][0]["motor"], 2);
  EXPECT_EQ(kavriloJson({"--version"}),
            (Json{{"tool", KAVRILO_VERSION_STRING}, {"library", kavrilo_version()}}));
}

TEST_F(KavriloProgram, MoveReachesItsTargetWithPlainProgressAndChartsTheProfile) {
  startSimulator();
  const std::string chart = dir_ + "/profile.png";
  const Finished move =
      kavrilo({"move", "0", "2000", "--vmax", "4000", "--amax", "60000", "--plot", chart});
  ASSERT_EQ(move.exitCode, 0) << move.err;
  const auto out = lines(move.out);
  ASSERT_GE(out.size(), 4u) << move.out;
  EXPECT_EQ(out[0],
            "motor 0: v_max 4000 Hz, a_max 60000 Hz/s (the motor keeps them after the move)");
  // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
  // same form is used throughout, where contains() would accept the text anywhere.
  EXPECT_EQ(out[1].rfind("motor 0:   0%", 0), 0u) << move.out;  // not a terminal: lines
  EXPECT_TRUE(contains(move.out, "motor 0: 100%  x 2000 of 2000")) << move.out;
  EXPECT_TRUE(contains(move.out, "motor 0 at 2000\n")) << move.out;
  std::ifstream png(chart, std::ios::binary);
  // Starts as eight NUL bytes. If the chart is missing, the read changes nothing and the
  // comparison with the PNG signature fails, so no separate check that the file opened is needed.
  std::string signature(8, '\0');
  png.read(&signature[0], 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(motorStatus(0)["target"], 2000);
  // The limits the move set stay with the motor.
  EXPECT_EQ(kavriloJson({"params", "get", "0"})["motors"][0]["vmax_hz"], 4000);
}

TEST_F(KavriloProgram, SeveralMotorsMoveTogetherAbsoluteOrRelative) {
  startSimulator();
  const Json first = kavriloJson({"move", "0:400", "1:-200", "--amax", "60000"});
  EXPECT_EQ(first["motors"].size(), 2u);
  EXPECT_EQ(first["motors"][0]["position"], 400);
  EXPECT_EQ(first["motors"][1]["position"], -200);
  // Motor 1 is named first here, and the reply keeps the order of the command line, so motors[0]
  // is motor 1: -200 + 50 = -150. Motor 0 goes to 400 - 100 = 300. No limits were given, so the
  // object below has no vmax_hz or amax_hz_per_s, unlike that of a move with --vmax and --amax.
  const Json second = kavriloJson({"move", "1:50", "0:-100", "--relative"});
  EXPECT_EQ(second["relative"], true);
  EXPECT_EQ(second["motors"][0], (Json{{"motor", 1},
                                       {"start", -200},
                                       {"target", -150},
                                       {"position", -150},
                                       {"velocity_hz", 0},
                                       {"arrived", true}}));
  EXPECT_EQ(second["motors"][1]["position"], 300);
  EXPECT_EQ(motorStatus(2)["position"], 0);  // not named: not moved
}

TEST_F(KavriloProgram, NoWaitReturnsAtOnceAndWaitFollowsTheMove) {
  startSimulator();
  const Json started = kavriloJson({"move", "0", "2000", "--no-wait"});
  EXPECT_EQ(started["motors"][0]["arrived"], false);
  EXPECT_EQ(started["motors"][0]["target"], 2000);
  // This needs the move to last longer than it takes to start one more process and read the
  // status.
  EXPECT_NE(motorStatus(0)["position"], 2000);  // still on its way
  const Json waited = kavriloJson({"wait", "0"});
  EXPECT_EQ(waited["motors"][0], (Json{{"motor", 0}, {"position", 2000}}));

  // Beyond the right reference switch (at 2500) the motor never arrives: wait says so.
  ASSERT_EQ(kavrilo({"move", "0", "3000", "--no-wait"}).exitCode, 0);
  // The move itself was accepted and exited with 0, because it did not wait. Only wait can find
  // that the motor has come to rest 500 steps short.
  const Finished blocked = kavrilo({"wait", "0"});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_TRUE(contains(blocked.err, "motor 0 stands still at 2500 short of its target 3000"))
      << blocked.err;
}

TEST_F(KavriloProgram, JogRunsUntilStoppedAndWaitGivesUpAfterItsTimeout) {
  startSimulator();
  const Finished jog = kavrilo({"jog", "2", "-800", "--no-wait"});
  ASSERT_EQ(jog.exitCode, 0) << jog.err;
  EXPECT_EQ(jog.out, "motor 2 jogging at -800 Hz; 'kavrilo stop 2' stops it\n");
  // A jogging motor has no target to arrive at, so only the timeout ends this wait. The '-' that
  // ends the expected text belongs to a negative position, as motor 2 runs at -800 Hz.
  const Finished bounded = kavrilo({"wait", "2", "--timeout", "200"});
  EXPECT_EQ(bounded.exitCode, 1);
  EXPECT_TRUE(contains(bounded.err, "did not arrive within 200 ms (motor 2 at -")) << bounded.err;
  // The timeout ended only the waiting. The motor is still jogging, and its position cannot be
  // zeroed while it moves.
  const Finished moving = kavrilo({"zero", "2"});
  EXPECT_EQ(moving.exitCode, 1);
  EXPECT_TRUE(contains(moving.err, "motor 2 is moving")) << moving.err;

  ASSERT_EQ(kavrilo({"jog", "1", "600", "--no-wait"}).exitCode, 0);
  // Without a motor, stop acts on all of them, and so does 'wait all'. Both arrays therefore hold
  // all three motors, and a motor's number can serve as the index below.
  const Json stopped = kavriloJson({"stop"})["motors"];
  const Json waited = kavriloJson({"wait", "all"})["motors"];
  // Motor 0 is left out because it never jogged. For the other two, the place where stop said they
  // would rest must be the place where they are found.
  for (const std::size_t motor : {1u, 2u}) {
    EXPECT_EQ(waited[motor]["position"], stopped[motor]["stop_position"]) << motor;
    EXPECT_EQ(motorStatus(motor)["velocity_hz"], 0);
    // Back in ramp mode: the motors move to targets again.
    EXPECT_EQ(kavriloJson({"params", "get", std::to_string(motor)})["motors"][0]["mode"], 0);
  }
  EXPECT_EQ(kavriloJson({"move", "2", "0"})["motors"][0]["position"], 0);
}

TEST_F(KavriloProgram, ErrorsUnderJsonAreOneObjectOnStandardError) {
  startSimulator();
  // No slave answers at 0x51, as the scan finds only 0x48 and 0x50. The command is well formed, so
  // it fails on the board with exit code 1 rather than as a usage error with 2.
  const Finished refused = kavrilo({"i2c", "read", "0x51", "4", "--json"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  const Json error = parsed(refused.err);
  EXPECT_EQ(error["code"], ERR_RDI2C_FAILED);
  EXPECT_EQ(error["name"], "ERR_RDI2C_FAILED");
  EXPECT_EQ(error["exit_code"], 1);
  EXPECT_TRUE(contains(error["error"], "'kavrilo i2c scan' lists the addresses")) << refused.err;

  // --json also works before the command. The tool finds this mistake itself, so there is no
  // library code to report, and "code" and "name" are null. The range in the message is that of a
  // signed 24-bit number, -2^23 to 2^23 - 1.
  const Finished usage = kavrilo({"--json", "move", "0", "ten"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(
      parsed(usage.err),
      (Json{{"error", "'0 ten': the value is a whole number from -8388608 to 8388607, not 'ten'"},
            {"code", nullptr},
            {"name", nullptr},
            {"exit_code", 2}}));
  const Json noBoard = parsed(kavrilo({"status", "--json", "--serial", "NOPE"}).err);
  EXPECT_EQ(noBoard["exit_code"], 3);
  EXPECT_EQ(noBoard["name"], "ERR_SERIAL_NUM_NOT_FOUND");

  // The helpers' codes have their names too, in the JSON error and in the text.
  ASSERT_EQ(kavrilo({"move", "0", "100000", "--vmax", "2000", "--no-wait"}).exitCode, 0);
  // At 2000 Hz even the right switch, 2500 steps away, is 1.25 s off. The 300 ms therefore run out
  // while the motor is still moving, and the result is a timeout, not a blocked motor.
  const Finished late = kavrilo({"wait", "0", "--timeout", "300", "--json"});
  EXPECT_EQ(late.exitCode, 1);
  const Json timedOut = parsed(late.err);
  EXPECT_EQ(timedOut["code"], KAVRILO_ERR_WAIT_TIMEOUT);
  EXPECT_EQ(timedOut["name"], "KAVRILO_ERR_WAIT_TIMEOUT");
  ASSERT_EQ(kavrilo({"stop", "0"}).exitCode, 0);
}

// A board open in another process: exit code 4, and who holds it, by pid and program name, in
// the text and in the JSON error; never the hidraw node's permissions of a simulated board.
TEST_F(KavriloProgram, ABoardHeldByAnotherProcessNamesItsHolder) {
  startSimulator();
  Process holder(command({"watch", "--interval", "50"}));
  // A printed motor line shows that the holder has the board open. Without this wait, the status
  // command below could get to the board first.
  ASSERT_TRUE(holder.waitForLine("motor"));
  const std::string pid = std::to_string(holder.pid());
  const Finished text = kavrilo({"status"});
  EXPECT_EQ(text.exitCode, 4) << text.err;
  EXPECT_EQ(text.err, "kavrilo: opening board 0 failed: the board is in use by process " + pid +
                          " (kavrilo); a board is open in one process at a time\n");
  const Finished json = kavrilo({"--serial", "SIM0001", "move", "0", "10", "--json"});
  EXPECT_EQ(json.exitCode, 4);
  const Json error = parsed(json.err);
  EXPECT_EQ(error["exit_code"], 4);
  EXPECT_EQ(error["name"], "ERR_CREATE_WR_HANDLE");
  EXPECT_EQ(error["holder"], (Json{{"pid", holder.pid()}, {"program", "kavrilo"}}));
  EXPECT_FALSE(contains(error["error"], "hidraw")) << json.err;
  holder.signal(SIGINT);
  // Waits until the holder has ended, so that the status below finds the board free.
  holder.finish();
  EXPECT_EQ(kavrilo({"status"}).exitCode, 0);

  // Two opens at once: the one that loses says the board is in use, never anything else.
  for (int round = 0; round < 20; ++round) {
    Process first(command({"status"}));
    Process second(command({"status"}));
    for (Process* racer : {&first, &second}) {
      const Finished raced = racer->finish();
      if (raced.exitCode == 0) continue;
      EXPECT_EQ(raced.exitCode, 4) << raced.err;
      EXPECT_TRUE(contains(raced.err, "the board is in use by ")) << raced.err;
    }
  }
}

TEST_F(KavriloProgram, BatchRunsItsLinesUntilOneFails) {
  startSimulator();
  const std::string file = dir_ + "/batch.txt";
  std::ofstream(file) << "# set up\nmove 0 100\n\nkavrilo i2c read 0x51 1\nmove 0 200\n";
  const Finished batch = kavrilo({"run", file});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_TRUE(contains(batch.out, "motor 0 at 100\n")) << batch.out;
  EXPECT_EQ(lines(batch.err).size(), 1u) << batch.err;
  EXPECT_EQ(batch.err.rfind("kavrilo: " + file + ":4: reading from I2C slave 0x51", 0), 0u)
      << batch.err;
  EXPECT_EQ(motorStatus(0)["target"], 100);  // the line after the failure did not run

  const std::string script = "move 0 300 --no-wait\nwait 0\nstatus\n";
  // Each command in the batch prints its own object on its own line, so only the last line, that
  // of status, is parsed.
  const Json last = parsed(lines(kavrilo({"--json", "run", "-"}, &script).out).back());
  EXPECT_EQ(last["motors"][0]["position"], 300);

  const std::string nested = "run " + file + "\n";
  const Finished inner = kavrilo({"run", "-"}, &nested);
  EXPECT_EQ(inner.exitCode, 2);
  EXPECT_TRUE(contains(inner.err, "<stdin>:1: 'run' cannot be used inside a batch")) << inner.err;

  const std::string usage = "status\nmove 7 1\n";
  const Finished bad = kavrilo({"run", "-"}, &usage);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(contains(bad.err, "<stdin>:2: '7 1': the motor is 0, 1 or 2")) << bad.err;
}

// Every line is checked before the first one runs: a bad line 7 moves no motor on line 1.
TEST_F(KavriloProgram, BatchChecksEveryLineBeforeItRunsOne) {
  startSimulator();
  struct Case {
    std::string badLine;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"move 7 100", 2, "<stdin>:7: '7 100': the motor is 0, 1 or 2, not '7'"},
      {"params set 0 vmax", 2, "<stdin>:7: VALUE is required"},
      {"move 0 1 --vmax 40000", 2, "<stdin>:7: --vmax: Value 40000 not in range"},
      {"frobnicate", 2, "<stdin>:7: unknown command 'frobnicate'"},
      {"i2c write 0x50 \"0x00", 2, "<stdin>:7: a quote is not closed"},
      {"run other.txt", 2, "<stdin>:7: 'run' cannot be used inside a batch"},
  };
  for (const Case& c : cases) {
    const std::string script = "move 0 500\nlist\ncompletion\nstop\nmove 1:20 2:30\nwait all\n" +
                               c.badLine + "\nmove 0 900\n";
    const Finished batch = kavrilo({"run", "-"}, &script);
    EXPECT_EQ(batch.exitCode, c.exitCode) << c.badLine;
    // 'list' and 'completion' would print something without moving a motor, so empty output shows
    // that they did not run.
    EXPECT_EQ(batch.out, "") << c.badLine;
    EXPECT_EQ(lines(batch.err).size(), 1u) << batch.err;
    EXPECT_TRUE(contains(batch.err, c.message)) << c.badLine << ": " << batch.err;
    EXPECT_EQ(motorStatus(0)["target"], 0) << c.badLine;
  }
  // The relative move counts from where the first one ended: 500 - 20 = 480.
  const std::string good = "move 0 500\nmove 0 -20 --relative\n";
  const Finished ran = kavrilo({"run", "-"}, &good);
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(motorStatus(0)["position"], 480);
}

// What 'run' is given that is no batch: refused at once with the reason, never exit 0.
TEST_F(KavriloProgram, BatchReadsWithinBoundsAndTellsAReadErrorFromTheEnd) {
  const std::string longLine = dir_ + "/long.txt";
  std::ofstream(longLine) << "status\n" << std::string(2 * 1024 * 1024, 'x') << "\n";
  struct Case {
    std::string file;
    int exitCode;
    std::string message;
  };
  // /dev/zero gives NUL bytes without end and without a newline, so a reader that waited for the
  // end of the line would never return. /proc/self/mem can be opened, but reading it at offset 0
  // fails, as nothing is mapped there. That is an error while reading, hence exit code 1, while
  // the other cases are refused as wrong input with 2.
  const Case cases[] = {
      {longLine, 2, longLine + ":2: the line is longer than 1 MiB (1048576 bytes)"},
      {"/dev/zero", 2, "/dev/zero:1: the line holds a NUL byte"},
      {dir_, 2, "cannot read " + dir_ + ": it is a directory"},
      {dir_ + "/missing.txt", 2, "cannot read " + dir_ + "/missing.txt: No such file"},
      {"/proc/self/mem", 1, "reading /proc/self/mem failed: Input/output error"},
  };
  for (const Case& c : cases) {
    const Finished batch = kavrilo({"run", c.file});
    EXPECT_EQ(batch.exitCode, c.exitCode) << c.file << ": " << batch.err;
    EXPECT_TRUE(contains(batch.err, c.message)) << c.file << ": " << batch.err;
  }
}

TEST_F(KavriloProgram, RefusedMovesNameTheRealCause) {
  startSimulator();
  ASSERT_EQ(kavrilo({"joystick", "mode", "1"}).exitCode, 0);
  const Finished inJoystick = kavrilo({"move", "0", "100"});
  EXPECT_EQ(inJoystick.exitCode, 1);
  EXPECT_TRUE(contains(inJoystick.err, "ERR_JOYSTICK_MODE")) << inJoystick.err;
  EXPECT_TRUE(contains(inJoystick.err, "joystick mode 0")) << inJoystick.err;
  // Leaves joystick mode again, so that the next refusal can come only from the homing run.
  ASSERT_EQ(kavrilo({"joystick", "mode", "0"}).exitCode, 0);

  // A homing run started by another client, which then let the board go.
  ASSERT_EQ(enumdevices(), 1);
  ASSERT_EQ(opendevicebyindex(0), SUCCESS);
  ASSERT_EQ(gohome(1, KAVRILO_HOMING_MODE_LEFT, 500, 0, 0, 1000), SUCCESS);
  closedevice();
  const Finished whileHoming = kavrilo({"move", "1", "100"});
  EXPECT_EQ(whileHoming.exitCode, 1);
  EXPECT_TRUE(contains(whileHoming.err, "ERR_HOMING_IN_PROCESS")) << whileHoming.err;
  EXPECT_EQ(kavriloJson({"stop", "1"})["motors"][0]["motor"], 1);  // aborts the run
  EXPECT_EQ(homingStateOf(1), KAVRILO_HOMING_ABORTED);
}

TEST_F(KavriloProgram, HomingEndsOnTheReferenceSwitchAndSaysWhenItsVelocityWasLimited) {
  startSimulator();
  // The expected message is built from the value the tool reports back, so the test does not
  // assume that the board takes exactly 3000.
  const int vmax = kavriloJson({"params", "set", "1", "vmax", "3000"})["vmax_hz"];
  const Finished home = kavrilo({"home", "1", "--velocity", "6000"});
  ASSERT_EQ(home.exitCode, 0) << home.err;
  EXPECT_EQ(lines(home.out).front(),
            "motor 1 homes at its v_max of " + std::to_string(vmax) +
                " Hz, not at 6000 Hz ('kavrilo params set 1 vmax HZ' raises it)");
  EXPECT_TRUE(contains(home.out, "motor 1 homed at")) << home.out;
  const Json motor = motorStatus(1);
  // Homing ends with the motor on the left switch, which therefore still reads as pressed.
  EXPECT_EQ(motor["left_switch"], true);
  EXPECT_EQ(motor["right_switch"], false);
}

TEST_F(KavriloProgram, WritesAndReadsBackTheI2cEepromWithAddressesInBothForms) {
  startSimulator();
  // The bytes are 0x10, 0x4B and 86, so three are written; hexadecimal and decimal may be mixed,
  // and 86 is 0x56. The 8-bit form of an address is the 7-bit one shifted left by one: 0x50 gives
  // 0xA0 and 0x48 gives 0x90.
  const Finished write = kavrilo({"i2c", "write", "0x50", "0x10", "0x4B", "86"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(write.out.rfind("wrote 3 bytes to 0x50 (8-bit 0xA0)", 0), 0u) << write.out;
  // wrd first writes 0x10, the place in the EEPROM where the write above put its data, and then
  // reads two bytes from there. The text column shows them as characters: 0x4B is K and 0x56 is V.
  EXPECT_EQ(kavrilo({"i2c", "wrd", "0x50", "2", "0x10"}).out, "0x4B 0x56  |KV|\n");
  EXPECT_EQ(kavriloJson({"i2c", "wrd", "0x50", "2", "0x10"})["bytes"], (Json{75, 86}));
  EXPECT_EQ(kavrilo({"i2c", "scan"}).out, "0x48 (8-bit 0x90)\n0x50 (8-bit 0xA0)\n");
  const Finished simHelp = kav::test::run({KAVRILO_SIM_PATH, "--help"});
  EXPECT_TRUE(contains(simHelp.out, "0x50 (8-bit 0xA0)")) << simHelp.out;
}

TEST_F(KavriloProgram, MicrostepsAreACount) {
  startSimulator();
  EXPECT_EQ(kavriloJson({"params", "set", "0", "microsteps", "64"})["microsteps"], 64);
  EXPECT_EQ(kavriloJson({"params", "get", "0"})["motors"][0]["microsteps"], 64);
  // 6 lies within the range but is not a power of two, so a check of the limits alone would let it
  // through.
  const Finished odd = kavrilo({"params", "set", "0", "microsteps", "6"});
  EXPECT_EQ(odd.exitCode, 2);
  EXPECT_TRUE(contains(odd.err, "microsteps takes 1, 2, 4, 8, 16, 32, 64 or 128, not 6"))
      << odd.err;
}

TEST_F(KavriloProgram, SeveralBoardsNeedAChoiceUnlessKavriloSerialNamesOne) {
  startSimulator("SIM0001");
  startSimulator("SIM0002");
  const Finished unchosen = kavrilo({"status"});
  // Not choosing between boards counts as a usage error, 2. Exit code 3 is for a board that is not
  // there.
  EXPECT_EQ(unchosen.exitCode, 2);
  EXPECT_TRUE(contains(unchosen.err, "2 boards are attached and none was chosen")) << unchosen.err;
  EXPECT_TRUE(contains(unchosen.err, "SIM0001")) << unchosen.err;
  EXPECT_TRUE(contains(unchosen.err, "SIM0002")) << unchosen.err;
  EXPECT_EQ(kavrilo({"--index", "1", "status"}).exitCode, 0);
  // Sets the variable in the test process, from which the commands started below inherit it.
  setenv("KAVRILO_SERIAL", "SIM0002", 1);
  EXPECT_EQ(kavriloJson({"info"})["serial"], "SIM0002");
  EXPECT_EQ(kavriloJson({"info", "--serial", "SIM0001"})["serial"], "SIM0001");  // the option wins
  unsetenv("KAVRILO_SERIAL");
}

TEST_F(KavriloProgram, BadInputGivesOneLineSayingWhatToDoAndAnExitCode) {
  startSimulator();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // The exit codes fall into three groups: 2 for a command line that cannot be carried out as
  // written, 3 for a board that is not found, and 1 for an operation that failed on the board.
  const Case cases[] = {
      {{"frob"}, 2, "unknown command 'frob'"},
      {{}, 2, "no command given"},
      {{"--frob"}, 2, "unknown option '--frob'"},
      {{"status", "--frob"}, 2, "unknown option '--frob'"},
      {{"move", "0"}, 2, "give MOTOR VALUE, or MOTOR:VALUE"},
      {{"move", "3", "100"}, 2, "the motor is 0, 1 or 2, not '3'"},
      {{"move", "0", "100", "--vmax", "20000"}, 2, "at most 11713 Hz"},
      {{"move", "0", "100", "--plot", "/nonexistent/dir/chart.png"},
       2,
       "cannot write /nonexistent/dir/chart.png"},
      {{"move", "0:1", "1:1", "--plot", "chart.png"}, 2, "--plot charts the move of one motor"},
      {{"home", "0", "--velocity", "20000"}, 2, "at most 11713 Hz"},
      {{"params", "set", "0", "speed", "1"}, 2, "NAME"},
      {{"--serial", "NOPE", "status"}, 3, "no board with serial number 'NOPE'"},
      {{"--index", "4", "status"}, 3, "there is no board 4"},
      {{"i2c", "read", "0x51", "4"}, 1, "ERR_RDI2C_FAILED"},
  };
  for (const auto& c : cases) {
    const Finished result = kavrilo(c.args);
    // The case without a command has no args[0] to read.
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(result.exitCode, c.exitCode) << name << ": " << result.err;
    EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    // Exactly one line, so a usage text or a second message printed after the error fails the
    // test.
    EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("kavrilo: ", 0), 0u) << result.err;
  }
  EXPECT_EQ(motorStatus(0)["target"], 0);  // no refused move started
}

TEST_F(KavriloProgram, PlotWithoutGnuplotIsRefusedBeforeTheMove) {
  startSimulator();
  const char* path = getenv("PATH");
  // Copied before setenv, because the pointer from getenv may no longer be valid once the variable
  // has been changed.
  const std::string saved = path != nullptr ? path : "";
  setenv("PATH", dir_.c_str(), 1);  // a directory without gnuplot
  const Finished move = kavrilo({"move", "0", "100", "--plot", dir_ + "/chart.png"});
  // PATH is put back before the checks, so that the commands after this one run with the usual
  // environment.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(move.exitCode, 2);
  EXPECT_EQ(
      move.err,
      "kavrilo: --plot needs gnuplot, which is not installed (apt-get install gnuplot-nox)\n");
  // The target is still 0, so gnuplot was looked for before the move was sent to the board.
  EXPECT_EQ(motorStatus(0)["target"], 0);
}

TEST_F(KavriloProgram, EveryCommandsHelpListsTheSharedOptions) {
  // The first element names its type so that the compiler can deduce the type of the list; the
  // other elements are then converted to it. No simulator is started, so help has to work without
  // a board.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"status", "--help"},
                                               {"i2c", "read", "--help"},
                                               {"wait", "--help"}}) {
    const Finished help = kavrilo(args);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--serial S", "--index N", "--json", "--timeout MS"})
      EXPECT_TRUE(contains(help.out, option)) << args[0] << " lacks " << option << ":\n"
                                              << help.out;
  }
  const Finished version = kavrilo({"--version"});
  EXPECT_EQ(version.out, std::string("kavrilo ") + KAVRILO_VERSION_STRING + "\nlibkavrilo " +
                             kavrilo_version() + "\n");
}

TEST_F(KavriloProgram, BashCompletesCommandsAndOptionsAtEveryLevel) {
  const std::string script = dir_ + "/kavrilo.bash";
  std::ofstream(script) << kavrilo({"completion"}).out;
  // Does what bash does when Tab is pressed: it fills COMP_WORDS and COMP_CWORD, calls the
  // completion function and prints the candidates on one line. `current` counts from 0, the
  // program's name, so 1 is the command. `words` is pasted into shell text, where '' stands for an
  // empty word. The tool's directory goes in front of PATH so that the script finds this kavrilo.
  const auto complete = [&](const std::string& words, int current) {
    const std::string tools = std::filesystem::path(KAVRILO_CLI_PATH).parent_path();
    const std::string line = "PATH=" + tools + ":$PATH; source " + script + "; COMP_WORDS=(" +
                             words + "); COMP_CWORD=" + std::to_string(current) +
                             "; _kavrilo; echo \"${COMPREPLY[*]}\"";
    return kav::test::run({"/bin/bash", "-c", line}).out;
  };
  EXPECT_EQ(complete("kavrilo mo", 1), "move\n");
  EXPECT_EQ(complete("kavrilo i2c ''", 2),
            "scan read write wrd --help --serial --index --json --timeout --profile\n");
  // A shared option in front of the command must not be taken for the command: the words are still
  // completed as those of 'i2c read'.
  EXPECT_EQ(complete("kavrilo --json i2c read --s", 4), "--serial\n");
  EXPECT_EQ(complete("kavrilo move 0 100 --re", 4), "--relative\n");

  // Values: motors, parameter names, and the serials of a listing that opens no board.
  const std::string shared = " --help --serial --index --json --timeout --profile\n";
  EXPECT_EQ(complete("kavrilo stop ''", 2), "0 1 2 all" + shared);
  // wait has a --timeout of its own, which is listed with its own options, ahead of the shared
  // ones.
  EXPECT_EQ(complete("kavrilo wait 0 ''", 3),
            "0 1 2 all --help --timeout --serial --index --json --profile\n");
  EXPECT_EQ(complete("kavrilo params set ''", 3), "0 1 2" + shared);
  EXPECT_EQ(complete("kavrilo params set 0 m", 4), "mode microsteps\n");
  // All arguments are given, so only options are left to offer; substr(1) drops the space that
  // separates them from the values elsewhere.
  EXPECT_EQ(complete("kavrilo params set 0 vmax ''", 5), shared.substr(1));
  // There is nothing to suggest for a number, so the output is only the newline that echo adds.
  EXPECT_EQ(complete("kavrilo --timeout ''", 2), "\n");
  startSimulator("SIMA");
  startSimulator("SIMB");
  Process holder(command({"--serial", "SIMA", "watch", "--interval", "50"}));
  ASSERT_TRUE(holder.waitForLine("motor"));  // a board in use is listed all the same
  EXPECT_EQ(complete("kavrilo --serial ''", 2), "SIMA SIMB\n");
  EXPECT_EQ(complete("kavrilo status --json --serial SIMB", 4), "SIMB\n");
  EXPECT_EQ(kavrilo({"list", "--serials"}).out, "SIMA\nSIMB\n");
}

TEST_F(KavriloProgram, WithoutABoardSaysHowToGetOne) {
  const Finished list = kavrilo({"list"});
  // An empty list is a valid answer to 'list', while status needs a board and exits with 3.
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_TRUE(contains(list.out, "no boards found")) << list.out;
  const Finished status = kavrilo({"status"});
  EXPECT_EQ(status.exitCode, 3);
  EXPECT_EQ(
      status.err,
      "kavrilo: no board found: connect a board, or start the simulated one with kavrilo-sim\n");
}

TEST_F(KavriloProgram, CtrlCOrSigtermDuringAMoveStopsTheMotor) {
  startSimulator();
  for (const int signal : {SIGINT, SIGTERM}) {
    Process move(command({"move", "0", "1000000", "--vmax", "2000"}));
    // The progress line shows that the move is under way. The signal has to come before the motor
    // reaches the right switch, 2500 steps or at least 1.25 s from position 0 at 2000 Hz.
    ASSERT_TRUE(move.waitForLine("motor 0:   0%"));
    move.signal(signal);
    const Finished moved = move.finish();
    // This follows the shell's convention for a process ended by a signal: 128 + 2 = 130 for
    // SIGINT and 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(moved.exitCode, 128 + signal) << moved.err;
    // Where it came to rest, which is where it stands afterwards.
    const std::string said = "kavrilo: interrupted: motor 0 came to rest at ";
    ASSERT_EQ(moved.err.rfind(said, 0), 0u) << moved.err;
    const Json now = motorStatus(0);
    EXPECT_EQ(moved.err, said + std::to_string(now["position"].get<int>()) + "\n");
    EXPECT_EQ(now["velocity_hz"], 0);
    // The old target must be gone from the board, or the motor would still have somewhere to go.
    EXPECT_NE(now["target"], 1000000);
  }
}

TEST_F(KavriloProgram, CtrlCDuringAJogBrakesTheMotor) {
  startSimulator();
  // Without --no-wait the jog stays in the foreground and prints its position, which gives the
  // test a process to interrupt.
  Process jog(command({"jog", "0", "1500"}));
  ASSERT_TRUE(jog.waitForLine("jogging motor 0: x"));
  jog.signal(SIGINT);
  const Finished jogged = jog.finish();
  EXPECT_EQ(jogged.exitCode, 130) << jogged.err;
  EXPECT_TRUE(contains(jogged.err, "interrupted: motor 0 came to rest at")) << jogged.err;
  // The wait must end well within its 5 s, which it would not do if the motor were still jogging.
  ASSERT_EQ(kavrilo({"wait", "0", "--timeout", "5000"}).exitCode, 0);
  EXPECT_EQ(motorStatus(0)["velocity_hz"], 0);
}

TEST_F(KavriloProgram, CtrlCDuringHomingAbortsTheRunOnTheBoard) {
  startSimulator();
  // 2500 steps to the left switch at 1000 Hz: the run is still searching when Ctrl-C comes.
  Process home(command({"home", "1", "--velocity", "1000"}));
  ASSERT_TRUE(home.waitForLine("homing motor 1: x"));
  home.signal(SIGINT);
  const Finished homed = home.finish();
  EXPECT_EQ(homed.exitCode, 130) << homed.err;
  EXPECT_EQ(lines(homed.err).size(), 1u) << homed.err;
  EXPECT_EQ(homed.err.rfind("kavrilo: interrupted: motor 1 came to rest at", 0), 0u) << homed.err;
  EXPECT_FALSE(contains(homed.out, "homed at")) << homed.out;
  // Asks the board itself, because the tool's message alone does not show that the homing run was
  // aborted there. The home process has ended by now, so the board is free to open.
  EXPECT_EQ(homingStateOf(1), KAVRILO_HOMING_ABORTED);
}

TEST_F(KavriloProgram, ASimulatorThatVanishesMidMoveEndsTheMoveWithAMessage) {
  startSimulator();
  Process move(command({"move", "0", "1000000", "--vmax", "2000"}));
  ASSERT_TRUE(move.waitForLine("motor 0:   0%"));
  // The signal goes to the simulator, not to the tool, so the board disappears while the tool is
  // following the move. The tool must then end by itself, with one message.
  sims_.front()->signal(SIGTERM);
  const Finished moved = move.finish();
  EXPECT_EQ(moved.exitCode, 1) << moved.err;
  EXPECT_EQ(lines(moved.err).size(), 1u) << moved.err;
  EXPECT_TRUE(contains(moved.err, "stopped answering")) << moved.err;
}

// A plain TEST without the fixture: each simulator here must refuse its options and exit, so no
// board is needed.
TEST(KavriloSimProgram, BadOptionsExitTwoLikeTheTool) {
  const Finished bad = kav::test::run({KAVRILO_SIM_PATH, "--frob"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(contains(bad.err, "kavrilo-sim: ")) << bad.err;
  EXPECT_TRUE(contains(bad.err, "--frob")) << bad.err;
  // The switches are given as left,right, and a left one beyond the right one is refused.
  EXPECT_EQ(kav::test::run({KAVRILO_SIM_PATH, "--switches", "5,1"}).exitCode, 2);
}

}  // namespace
