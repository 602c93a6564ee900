// A simulated board running in this process, reachable like a real one: it publishes
// <serial>.info and listens on the SOCK_SEQPACKET socket <serial>.board in a run-time
// directory, where every packet is one 65-byte report. Every input report goes to every
// connected session; requests are reassembled per session.
//
// Typical test use:
//   kav::sim::HostOptions options;
//   options.runDirectory = dir;                        // a private run-time directory
//   options.manualClock = true;
//   kav::sim::SimulatedBoard board(options);
//   board.withBoard([](kav::sim::Board& b) { b.chip().setSwitchPositions(0, {-500, {}}); });
//   ... talk to board.devicePath() (the library, or kav::sim::SimClient) ...
//   board.advance(std::chrono::milliseconds(250));     // the ramp generators move
//
// The board stops, and its entries are removed, when the object is destroyed.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "board/board.h"
#include "board/board_service.h"
#include "board/reply_delivery.h"
#include "board/usb_frames.h"
#include "board/usb_identity.h"

namespace kav::sim {

struct HostOptions {
  UsbIdentity identity{};
  // Where <serial>.info and <serial>.board go; empty: the default run-time directory
  // (defaultRunDirectory()).
  std::string runDirectory;
  // The file that keeps the board EEPROM and its I2C EEPROM across restarts; empty: they live
  // in memory only and start from the defaults.
  std::string eepromPath;
  // true: board time moves only through advance(); false: it follows the steady clock.
  bool manualClock = false;
  // Reports paced as a full-speed interrupt endpoint moves them (board/usb_frames.h): at most one
  // per direction per polled frame, in real time whatever the board clock. Off: at once.
  UsbTiming usb{};
  // Receives a readable line per request, reply and event (connections, storage problems).
  std::function<void(const std::string&)> log;
};

class SimulatedBoard {
 public:
  // Publishes the board and starts its thread. Throws std::runtime_error when it cannot (a bad
  // serial, an unusable directory, a live simulator with the same serial).
  explicit SimulatedBoard(HostOptions options);
  ~SimulatedBoard();
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  // The socket's absolute path: the board's device path.
  const std::string& devicePath() const noexcept;
  const std::string& infoPath() const noexcept;

  // Runs `f` on the board model with the board locked, and returns what `f` returns. Use it to
  // set switch positions, the stick, ADC values and board faults (Board::faults), or to look
  // at registers. `f` must not call back into this object.
  template <class F>
  auto withBoard(F&& f) -> std::invoke_result_t<F, Board&> {
    const WakeHost wake(*this);  // the board may have work now (a motion to follow in real time)
    return service().withBoard(std::forward<F>(f));
  }

  // The board as this host serves it (for hosts of other transports, see board_service.h).
  BoardService& service() noexcept;

  // Moves board time on by `duration` (only with manualClock; ignored otherwise).
  void advance(std::chrono::microseconds duration);

  // Faults of the reply path; they apply from the next reply on.
  void setFaults(const FaultPlan& plan);
  FaultPlan faults() const;

  // The board disappears like an unplugged device: every session is closed, the socket and the
  // info file are removed and new connections are refused. It stays gone.
  void vanish();

  // Number of sessions connected now.
  std::size_t sessionCount() const;

  // The input reports sent to the sessions so far (each report once, whatever the number of
  // sessions): lets a test wait until a reply is on its way before it goes on.
  std::uint64_t reportsSent() const;

  struct State;

 private:
  class WakeHost {
   public:
    explicit WakeHost(SimulatedBoard& host) noexcept : host_(host) {}
    ~WakeHost() { host_.wakeHostThread(); }
    WakeHost(const WakeHost&) = delete;
    WakeHost& operator=(const WakeHost&) = delete;

   private:
    SimulatedBoard& host_;
  };
  void wakeHostThread() noexcept;

  std::unique_ptr<State> state_;
};

// The run-time directory the library searches: $KAVRILO_SIM_DIR if set and not empty, else
// $XDG_RUNTIME_DIR/kavrilo if XDG_RUNTIME_DIR is set, else /tmp/kavrilo-<uid>.
std::string defaultRunDirectory();

}  // namespace kav::sim
