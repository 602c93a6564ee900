// kavrilo-sim: a simulated controller board as a process, for the demo and for client
// developers without hardware. It announces itself in the run-time directory as a board that
// libkavrilo lists beside real ones, answers until SIGINT or SIGTERM, and then removes its entries.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "host/simulated_board.h"

namespace {

// Shown by --help. It repeats the directory search order, file names and modes that other code
// decides, so a change there needs one here.
constexpr const char* kDescription =
    R"(kavrilo-sim - a simulated Kavrilo stepper-motor controller board.

The board appears to libkavrilo (enumdevices, opendevicebyserial, ...) like a USB board: three
motors on a TMC428 with ramp generators running in real time, reference switches and homing,
joystick mode, ADC inputs, a parameter EEPROM, and an I2C bus with a 24C02 EEPROM at 7-bit
address 0x50 (8-bit 0xA0) and an LM75-style temperature sensor at 0x48 (8-bit 0x90).

Run-time directory: --run-dir, else $KAVRILO_SIM_DIR if set and not empty, else
$XDG_RUNTIME_DIR/kavrilo (XDG_RUNTIME_DIR set and not empty), else /tmp/kavrilo-<uid> (created
with mode 0700). It must be a directory of this user that no one else may write to; any other is
refused. The board's entries there are named after its serial number: <serial>.info (identifiers
and strings), <serial>.board (the socket, the board's device path), <serial>.lock (locked by the
process that has the board open) and <serial>.running (locked while the simulator runs), all
mode 0600. Several simulators with different serial numbers can run at once; a second one with
the same serial is refused.

The board EEPROM and the 24C02 are kept in the --eeprom file (default <run-dir>/<serial>.eeprom),
replaced atomically on every change, so they survive restarts. A corrupt or short file is
reported and replaced by the defaults.

SIGINT or SIGTERM ends the simulator; it removes <serial>.board, <serial>.info and <serial>.lock,
then <serial>.running.)";

// Splits at the first comma: "-20000,20000" gives left -20000 and right 20000. On false, `out` may
// already hold one or both values, so the caller must not use it.
bool parseSwitches(const std::string& text, kav::sim::SwitchPositions& out) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return false;
  try {
    // std::stoi throws when a part has no leading number or does not fit an int; both cases end in
    // the handler below.
    out.left = std::stoi(text.substr(0, comma));
    out.right = std::stoi(text.substr(comma + 1));
  } catch (const std::exception&) {
    return false;
  }
  // A left switch is active at and below its position, a right one at and above. With "5,5" both
  // would be active at 5; a strict order rules out any such position.
  return *out.left < *out.right;
}

}  // namespace

// Exit codes: 0 after help or a stop signal, 1 when the board cannot be set up or run, 2 for bad
// options.
int main(int argc, char** argv) {
  CLI::App app{kDescription, "kavrilo-sim"};
  kav::sim::HostOptions options;
  // Both stay text until the options are parsed; the defaults then pass through the same
  // conversion as values given by the user.
  std::string release = "0x0102";
  std::string switches = "-20000,20000";
  bool memoryOnly = false;
  bool verbose = false;
  // Options write straight into the bound variables, and capture_default_str records the value
  // held at that moment for the help text, so defaults must be set before this point.
  app.add_option("-s,--serial", options.identity.serial, "serial number, [A-Za-z0-9._-] only")
      ->capture_default_str();
  app.add_option("--manufacturer", options.identity.manufacturer, "manufacturer string")
      ->capture_default_str();
  app.add_option("--product", options.identity.product, "product string")->capture_default_str();
  app.add_option("--release", release, "release number (device version), e.g. 0x0102")
      ->capture_default_str();
  app.add_option("--run-dir", options.runDirectory, "run-time directory for the board's entries");
  app.add_option("--eeprom", options.eepromPath, "file that keeps the EEPROM contents");
  app.add_flag("--no-eeprom-file", memoryOnly,
               "keep the EEPROM in memory only (starts from the defaults)");
  app.add_option("--switches", switches,
                 "reference switch positions LEFT,RIGHT of every motor, in microsteps")
      ->capture_default_str();
  app.add_flag("-v,--verbose", verbose, "log every request and reply in readable form");

  // USB timing, off by default: reports cross at once.
  app.add_flag(
      "--usb-frames", options.usb.frames,
      "pace reports as a full-speed USB interrupt endpoint does: at most one 64-byte report per "
      "direction per polled 1 ms frame");
  CLI::Option* interval = app.add_option("--interval", options.usb.intervalFrames,
                                         "bInterval in frames: the endpoints are polled every N ms "
                                         "(1 to 255); implies --usb-frames")
                              ->check(CLI::Range(1u, kav::sim::kMaxIntervalFrames))
                              ->capture_default_str();

  // CallForHelp derives from ParseError, so it has to be caught first; otherwise --help would be
  // reported as an error and exit with 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    // Bad options exit 2, as the kavrilo tool's do.
    std::fprintf(stderr, "kavrilo-sim: %s ('kavrilo-sim --help' shows the options)\n",
                 error.what());
    return 2;
  }
  // Counts uses of the option rather than looking at the value, so an explicit "--interval 1"
  // turns pacing on although 1 is also the default.
  if (interval->count() > 0) options.usb.frames = true;

  kav::sim::SwitchPositions switchPositions;
  if (!parseSwitches(switches, switchPositions)) {
    std::fprintf(stderr, "kavrilo-sim: --switches wants LEFT,RIGHT with LEFT < RIGHT\n");
    return 2;
  }
  try {
    // Base 0 lets the prefix choose the base: "0x0102" and "258" are the same release, while
    // "0102" is octal, 66.
    const unsigned long value = std::stoul(release, nullptr, 0);
    // Thrown to reach the handler below, so a number out of range gets the same message as text
    // that is no number.
    if (value > 0xFFFF) throw std::out_of_range("release");
    options.identity.release = static_cast<std::uint16_t>(value);
  } catch (const std::exception&) {
    std::fprintf(stderr, "kavrilo-sim: --release wants a number from 0 to 0xFFFF\n");
    return 2;
  }
  // Resolved once, so that the default EEPROM path and the board use the same directory.
  const std::string runDirectory =
      options.runDirectory.empty() ? kav::sim::defaultRunDirectory() : options.runDirectory;
  // An explicit --eeprom is kept. Otherwise serial SIM0001 in /tmp/kavrilo-1000 gives
  // /tmp/kavrilo-1000/SIM0001.eeprom.
  if (options.eepromPath.empty() && !memoryOnly) {
    options.eepromPath = runDirectory + "/" + options.identity.serial + ".eeprom";
  }
  // --no-eeprom-file also wins over an explicit --eeprom; the empty path stands for memory only.
  if (memoryOnly) options.eepromPath.clear();
  options.runDirectory = runDirectory;
  // Problems (a corrupt EEPROM file) are always told; the traffic only with --verbose.
  options.log = [verbose](const std::string& line) {
    // A line is sorted by how it begins, so rewording a log message can hide it or make it appear
    // without --verbose.
    const bool traffic = line.rfind("request", 0) == 0 || line.rfind("reply", 0) == 0 ||
                         line.rfind("session", 0) == 0 || line.rfind("board ", 0) == 0;
    if (verbose || !traffic) std::fprintf(stderr, "kavrilo-sim: %s\n", line.c_str());
  };

  // The signals are taken by sigwait below; every thread started from here on blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the board is built, because threads inherit the mask of their creator. A
  // signal reaching a thread that does not block it would end the process with no destructors run.
  // One that arrives before sigwait stays pending and is taken there.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    // Lives to the end of this block, so it exists throughout the wait and is destroyed before
    // main returns.
    kav::sim::SimulatedBoard board(options);
    // Done before the line below is printed, so a client that waits for that line finds the
    // switches in place.
    board.withBoard([&switchPositions](kav::sim::Board& b) {
      for (int m = 0; m < kav::sim::kMotorCount; ++m)
        b.chip().setSwitchPositions(m, switchPositions);
    });
    std::printf("kavrilo-sim: board %s at %s\n", options.identity.serial.c_str(),
                board.devicePath().c_str());
    // Output to a pipe is buffered in full; without the flush a parent process waiting for this
    // line would not see it while the simulator runs.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The set holds just two signals, so anything but SIGINT is SIGTERM.
    std::fprintf(stderr, "kavrilo-sim: %s, stopping\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavrilo-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
