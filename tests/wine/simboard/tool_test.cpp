// kavrilo.exe under Wine against kavrilo-sim.exe, through the real Kavrilo.dll and
// KavriloHelpers.dll with Wine's own hid.dll and setupapi.dll: the same commands and JSON as on
// Linux, and Ctrl-C (a console control event) braking a running motor.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "simboard/simulator_process.h"

namespace {

using kav::test::ProgramRun;
using kav::test::RunDirectory;
using kav::test::runProgram;
using kav::test::SimulatorProcess;

std::string serialFor(const char* name) {
  return std::string(name) + (sizeof(void*) == 8 ? "-64-" : "-32-") +
         std::to_string(GetCurrentProcessId());
}

bool has(const ProgramRun& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

class ToolTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.ready()) << sim_.rest(); }
  RunDirectory dir_;
  const std::string serial_ = serialFor("TOOL");
  SimulatorProcess sim_{serial_};
};

TEST_F(ToolTest, ListMoveAndStatusInJson) {
  const ProgramRun list = runProgram("kavrilo.exe list --json");
  EXPECT_EQ(list.exitCode, 0u) << list.output;
  EXPECT_TRUE(has(list, "{\"boards\":[{\"index\":0,\"serial\":\"" + serial_ + "\"")) << list.output;
  EXPECT_TRUE(has(list, "\"product\":\"Kavrilo simulated stepper controller\"")) << list.output;

  const ProgramRun move = runProgram("kavrilo.exe --serial " + serial_ + " move 2 1500 --json");
  EXPECT_EQ(move.exitCode, 0u) << move.output;
  EXPECT_TRUE(has(move, "\"motor\":2,\"start\":0,\"target\":1500,\"position\":1500"))
      << move.output;
  EXPECT_TRUE(has(move, "\"arrived\":true")) << move.output;

  const ProgramRun status = runProgram("kavrilo.exe --serial " + serial_ + " status --json");
  EXPECT_EQ(status.exitCode, 0u) << status.output;
  EXPECT_TRUE(has(status, "{\"motor\":2,\"position\":1500,\"target\":1500")) << status.output;
}

// `run FILE` reads its commands through the Windows host; a directory is refused as on Linux.
TEST_F(ToolTest, RunReadsItsCommandsFromAFile) {
  const std::string script = dir_.path() + "\\commands.txt";
  HANDLE file = CreateFileA(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string lines = "# two moves\r\nmove 0 700\r\nmove 0 -300\r\n";
  DWORD written = 0;
  WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  CloseHandle(file);

  const ProgramRun run = runProgram("kavrilo.exe --serial " + serial_ + " run " + script);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  const ProgramRun status = runProgram("kavrilo.exe --serial " + serial_ + " status --json");
  EXPECT_TRUE(has(status, "{\"motor\":0,\"position\":-300,\"target\":-300")) << status.output;

  const ProgramRun directory =
      runProgram("kavrilo.exe --serial " + serial_ + " run " + dir_.path());
  EXPECT_EQ(directory.exitCode, 2u) << directory.output;
  EXPECT_TRUE(has(directory, "it is a directory")) << directory.output;
}

TEST_F(ToolTest, NoBoardAndLinuxOnlyPartsSayWhy) {
  const ProgramRun other = runProgram("kavrilo.exe --serial NOSUCH status --json");
  EXPECT_EQ(other.exitCode, 3u) << other.output;
  // The plot needs gnuplot.exe on PATH, which this prefix has not.
  const ProgramRun plot =
      runProgram("kavrilo.exe --serial " + serial_ + " move 0 100 --plot profile.png");
  EXPECT_EQ(plot.exitCode, 2u) << plot.output;
  EXPECT_TRUE(has(plot,
                  "--plot needs gnuplot, which is not installed (install gnuplot for Windows "
                  "and add the directory of gnuplot.exe to PATH)"))
      << plot.output;
}

// Ctrl-C in the tool's console reaches its console control handler, which brakes the motor before
// the tool ends with 130, as SIGINT does on Linux. The tool gets a console of its own, which this
// program joins for the moment it sends the event.
TEST_F(ToolTest, CtrlCBrakesAJoggingMotor) {
  bool sent = false;
  std::string why;
  const ProgramRun jog =
      runProgram("kavrilo.exe --serial " + serial_ + " jog 1 800", CREATE_NEW_CONSOLE,
                 [&sent, &why](DWORD process, const std::string&) {
                   Sleep(300);
                   FreeConsole();
                   if (!AttachConsole(process)) {
                     why = "AttachConsole " + std::to_string(GetLastError());
                     return;
                   }
                   SetConsoleCtrlHandler(nullptr, TRUE);  // this program ignores the event it sends
                   sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
                   if (!sent) why = "GenerateConsoleCtrlEvent " + std::to_string(GetLastError());
                   FreeConsole();
                 });
  ASSERT_TRUE(sent) << why << "\n" << jog.output;
  EXPECT_EQ(jog.exitCode, 130u) << jog.output;
  const ProgramRun status = runProgram("kavrilo.exe --serial " + serial_ + " status --json");
  EXPECT_TRUE(has(status, "{\"motor\":1,")) << status.output;
  EXPECT_TRUE(has(status, "\"velocity_hz\":0,\"left_switch\"")) << status.output;
}

}  // namespace
