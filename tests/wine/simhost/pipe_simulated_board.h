// The simulated board (sim/, kavrilo_sim) behind a fake device's named pipe, on a thread of the
// test program. The board, its per-session request reassembly, its clock and the faults of its
// reply path are the simulator's BoardService; this host adds only the pipe: every packet a
// session writes goes to the service, every packet the service answers goes to every session.
// Board time follows the steady clock (or moves only through advance()).
//
//   kav::test::PipeSimulatedBoard board;                 // serial SIM0001, pipe kavrilo-sim-SIM0001
//   kav::test::useFakeDevices({board.fakeDevice()});     // the doubles list it
//   ... enumdevices(), opendevicebyindex(0), board commands through Kavrilo.dll ...
//   board.withBoard([](kav::sim::Board& b) { return b.chip(); });   // look at the model
//
// Give each test program its own serial (or pipe) when programs may run side by side.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "board/board.h"
#include "board/board_service.h"
#include "board/reply_delivery.h"
#include "board/usb_identity.h"
#include "doubles/fake_devices.h"

namespace kav::test {

struct PipeBoardOptions {
  kav::sim::UsbIdentity identity{};
  std::string pipe;          // empty: kavrilo-sim-<serial>
  bool manualClock = false;  // true: board time moves only through advance()
};

class PipeSimulatedBoard {
 public:
  explicit PipeSimulatedBoard(PipeBoardOptions options = {});
  ~PipeSimulatedBoard();
  PipeSimulatedBoard(const PipeSimulatedBoard&) = delete;
  PipeSimulatedBoard& operator=(const PipeSimulatedBoard&) = delete;

  // This board as the doubles list it: its pipe, identifiers, strings and string descriptor 0.
  FakeDevice fakeDevice() const;

  // Runs `f` on the board model with the model locked, after bringing board time up to date.
  template <class F>
  auto withBoard(F&& f) -> std::invoke_result_t<F, kav::sim::Board&> {
    service().tick();
    return service().withBoard(std::forward<F>(f));
  }

  void advance(std::chrono::microseconds duration);  // only with manualClock
  void setFaults(const kav::sim::FaultPlan& plan);   // from the next reply on
  void vanish();                                     // unplugged: sessions dropped, opens refused
  std::size_t sessionCount() const;

  struct State;

 private:
  kav::sim::BoardService& service();

  std::unique_ptr<State> state_;
};

}  // namespace kav::test
