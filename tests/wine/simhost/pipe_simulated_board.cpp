/*
 * Runs a simulated board in the test process and puts it on a named pipe. The constructor builds
 * the board service first and then starts the pipe server on it, so requests meet a finished
 * service. Clock and fault calls go straight to the service, while unplugging and session counts
 * go to the server.
 */
#include "simhost/pipe_simulated_board.h"

#include "host/win32_pipe_board.h"
#include "simhost/pipe_server.h"

namespace kav::test {

namespace {

kav::sim::BoardService::Options serviceOptions(const PipeBoardOptions& options) {
  kav::sim::BoardService::Options o;
  o.manualClock = options.manualClock;
  return o;
}

// An explicit name wins; otherwise serial SIM0001 gives kavrilo-sim-SIM0001.
std::string pipeName(const PipeBoardOptions& options) {
  return options.pipe.empty() ? "kavrilo-sim-" + options.identity.serial : options.pipe;
}

}  // namespace

struct PipeSimulatedBoard::State {
  explicit State(const PipeBoardOptions& o)
      : identity(o.identity), pipe(pipeName(o)), service(serviceOptions(o)) {}

  kav::sim::UsbIdentity identity;
  std::string pipe;
  kav::sim::BoardService service;
  std::unique_ptr<PipeServer> server;  // last: its thread stops before the service goes
};

PipeSimulatedBoard::PipeSimulatedBoard(PipeBoardOptions options)
    : state_(std::make_unique<State>(options)) {
  PipeServerOptions pipe;
  pipe.pipe = state_->pipe;
  // The move empties only the local options; the state keeps its own copy of the name for
  // fakeDevice().
  state_->server = kav::sim::servePipe(state_->service, std::move(pipe));
}

PipeSimulatedBoard::~PipeSimulatedBoard() { state_->server.reset(); }

FakeDevice PipeSimulatedBoard::fakeDevice() const {
  const kav::sim::UsbIdentity& id = state_->identity;
  FakeDevice device;
  device.pipe = state_->pipe;
  device.vendorId = id.vendorId;
  device.productId = id.productId;
  device.release = id.release;
  device.manufacturer.assign(id.manufacturer.begin(), id.manufacturer.end());
  device.product.assign(id.product.begin(), id.product.end());
  // Widens character by character without decoding, so the serial must be ASCII to match.
  device.serial.assign(id.serial.begin(), id.serial.end());
  device.descriptor0.assign(id.languageIds.begin(), id.languageIds.end());
  // Language IDs are listed with a closing zero; with none, reading descriptor 0 is marked as
  // failing instead.
  if (id.languageIds.empty())
    device.failures |= FailDescriptor0;
  else
    device.descriptor0.push_back(0);
  device.inputLength = kav::sim::kInputReportLength;
  return device;
}

kav::sim::BoardService& PipeSimulatedBoard::service() { return state_->service; }

void PipeSimulatedBoard::advance(std::chrono::microseconds duration) {
  state_->service.advance(duration);
}
void PipeSimulatedBoard::setFaults(const kav::sim::FaultPlan& plan) {
  state_->service.setFaults(plan);
}
// The server object stays, so sessionCount() can still be called afterwards.
void PipeSimulatedBoard::vanish() { state_->server->unplug(); }
std::size_t PipeSimulatedBoard::sessionCount() const { return state_->server->sessionCount(); }

}  // namespace kav::test
