// kavrilo-sim.exe: a simulated controller board as a Windows process, for client developers and
// test rigs without hardware. It serves the board on a named pipe that only its own user may open,
// announces it in the user's run-time directory, where Kavrilo.dll lists it beside the HID
// boards, answers until Ctrl-C (or, with --stdin-stops, the end of its standard input), and then
// removes its announcement.
#include <windows.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "board/board.h"
#include "board/board_service.h"
#include "board/usb_identity.h"
#include "host/win32_board_files.h"
#include "host/win32_pipe_board.h"
#include "host/win32_user_security.h"

namespace {

constexpr const char* kDescription =
    R"(kavrilo-sim - a simulated Kavrilo stepper-motor controller board.

The board appears to Kavrilo.dll (enumdevices, opendevicebyserial, ...) like a USB board, listed
after the HID devices: three motors on a TMC428 with ramp generators running in real time,
reference switches and homing, joystick mode, ADC inputs, a parameter EEPROM, and an I2C bus with
a 24C02 EEPROM at 7-bit address 0x50 (8-bit 0xA0) and an LM75-style temperature sensor at 0x48.

It serves the board on the named pipe \\.\pipe\kavrilo-simulated-board.<user SID>.<serial>, in
message mode, one 65-byte report per message; only the user who runs it may open the pipe, and
only from this machine. It announces the board in the run-time directory: --run-dir, else
%KAVRILO_SIM_DIR% if set and not empty, else %LOCALAPPDATA%\Kavrilo\sim, as <serial>.info
(identifiers, strings and the pipe). Several simulators with different serial numbers can run at
once; a second one with the same serial is refused.

The board EEPROM and the 24C02 are kept in the --eeprom file (default <run-dir>\<serial>.eeprom),
replaced atomically on every change, so they survive restarts. A corrupt or short file is
reported and replaced by the defaults.

Ctrl-C (or Ctrl-Break, or closing the console) ends the simulator; it removes <serial>.info.)";

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD) {
  SetEvent(stopEvent);
  return TRUE;  // handled: the main thread stops the board and ends the process
}

// The named mutex that makes this simulator the one with its serial; the system closes it when
// the process ends in any way.
class SerialLock {
 public:
  SerialLock(const std::string& name, kav::sim::CurrentUserOnly& security)
      : mutex_(CreateMutexA(security.attributes(), FALSE, name.c_str())),
        taken_(mutex_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {}
  ~SerialLock() {
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  SerialLock(const SerialLock&) = delete;
  SerialLock& operator=(const SerialLock&) = delete;

  // Whether another simulator has the serial (or the name could not be had).
  bool taken() const { return taken_; }

 private:
  HANDLE mutex_;
  bool taken_;
};

bool parseSwitches(const std::string& text, kav::sim::SwitchPositions& out) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  try {
    out.left = std::stoi(text.substr(0, comma));
    out.right = std::stoi(text.substr(comma + 1));
  } catch (const std::exception&) {
    return false;
  }
  return *out.left < *out.right;
}

// Sets the stop event once standard input reaches its end or fails.
void stopAtEndOfInput() {
  std::thread([] {
    char buffer[256];
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read != 0) {
    }
    SetEvent(stopEvent);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kDescription, "kavrilo-sim"};
  kav::sim::UsbIdentity identity;
  std::string runDirectory;
  std::string eepromPath;
  std::string release = "0x0102";
  std::string switches = "-20000,20000";
  bool memoryOnly = false;
  bool verbose = false;
  bool stdinStops = false;
  app.add_option("-s,--serial", identity.serial, "serial number, [A-Za-z0-9._-] only")
      ->capture_default_str();
  app.add_option("--manufacturer", identity.manufacturer, "manufacturer string")
      ->capture_default_str();
  app.add_option("--product", identity.product, "product string")->capture_default_str();
  app.add_option("--release", release, "release number (device version), e.g. 0x0102")
      ->capture_default_str();
  app.add_option("--run-dir", runDirectory, "run-time directory for the board's announcement");
  app.add_option("--eeprom", eepromPath, "file that keeps the EEPROM contents");
  app.add_flag("--no-eeprom-file", memoryOnly,
               "keep the EEPROM in memory only (starts from the defaults)");
  app.add_option("--switches", switches,
                 "reference switch positions LEFT,RIGHT of every motor, in microsteps")
      ->capture_default_str();
  app.add_flag("-v,--verbose", verbose, "log every request and reply in readable form");
  app.add_flag("--stdin-stops", stdinStops,
               "also stop when standard input ends (for a parent program that holds it open)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "kavrilo-sim: %s ('kavrilo-sim --help' shows the options)\n",
                 error.what());
    return 2;
  }

  kav::sim::SwitchPositions switchPositions;
  if (!parseSwitches(switches, switchPositions)) {
    std::fprintf(stderr, "kavrilo-sim: --switches wants LEFT,RIGHT with LEFT < RIGHT\n");
    return 2;
  }
  try {
    const unsigned long value = std::stoul(release, nullptr, 0);
    if (value > 0xFFFF) throw std::out_of_range("release");
    identity.release = static_cast<std::uint16_t>(value);
  } catch (const std::exception&) {
    std::fprintf(stderr, "kavrilo-sim: --release wants a number from 0 to 0xFFFF\n");
    return 2;
  }
  const std::string problem = kav::sim::identityProblem(identity);
  if (!problem.empty()) {
    std::fprintf(stderr, "kavrilo-sim: %s\n", problem.c_str());
    return 2;
  }

  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent == nullptr || !SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
    std::fprintf(stderr, "kavrilo-sim: cannot take Ctrl-C\n");
    return 1;
  }
  try {
    if (runDirectory.empty()) runDirectory = kav::sim::windowsRunDirectory();
    kav::sim::makeDirectories(runDirectory);
    if (eepromPath.empty() && !memoryOnly)
      eepromPath = runDirectory + "\\" + identity.serial + ".eeprom";
    if (memoryOnly) eepromPath.clear();

    kav::sim::CurrentUserOnly security;
    const std::string sid = kav::sim::currentUserSidText();
    const std::string pipePath = kav::sim::boardPipePath(sid, identity.serial);
    // One simulator per serial and user: the first one holds a named mutex of both (the pipe's
    // FILE_FLAG_FIRST_PIPE_INSTANCE says the same on Windows, but not every Wine enforces it).
    const SerialLock serialLock("kavrilo-sim." + sid + "." + identity.serial, security);
    if (serialLock.taken()) {
      throw std::runtime_error("a simulated board with serial " + identity.serial +
                               " is already running (its pipe " + pipePath + " exists)");
    }

    kav::sim::BoardService::Options serviceOptions;
    // Problems (a corrupt EEPROM file) are always told; the traffic only with --verbose.
    serviceOptions.log = [verbose](const std::string& line) {
      const bool traffic = line.rfind("request", 0) == 0 || line.rfind("reply", 0) == 0 ||
                           line.rfind("session", 0) == 0 || line.rfind("board ", 0) == 0;
      if (verbose || !traffic) std::fprintf(stderr, "kavrilo-sim: %s\n", line.c_str());
    };
    kav::sim::BoardService service(serviceOptions);
    service.withBoard([&switchPositions](kav::sim::Board& b) {
      for (int m = 0; m < kav::sim::kMotorCount; ++m)
        b.chip().setSwitchPositions(m, switchPositions);
    });
    if (!eepromPath.empty()) kav::sim::keepEepromInFile(service, eepromPath);

    kav::sim::PipeServerOptions pipe;
    pipe.pipe = pipePath.substr(std::string("\\\\.\\pipe\\").size());
    pipe.security = security.attributes();
    pipe.localClientsOnly = true;
    pipe.mustBeFirst = true;  // a pipe of that name that someone else made is not served
    const std::unique_ptr<kav::sim::PipeServer> server =
        kav::sim::servePipe(service, std::move(pipe));
    // Announced only once the pipe answers, and withdrawn before it goes.
    const kav::sim::Announcement announcement(
        runDirectory + "\\" + identity.serial + ".info",
        kav::sim::infoText(identity) + "pipe=" + pipePath + "\n");
    std::printf("kavrilo-sim: board %s at %s\n", identity.serial.c_str(), pipePath.c_str());
    std::fflush(stdout);
    if (stdinStops) stopAtEndOfInput();
    WaitForSingleObject(stopEvent, INFINITE);
    std::fprintf(stderr, "kavrilo-sim: stopping\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavrilo-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
