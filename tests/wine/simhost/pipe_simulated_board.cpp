#include "simhost/pipe_simulated_board.h"

#include <map>

#include "board/report_framing.h"
#include "simhost/pipe_server.h"

namespace kavtest {

using Clock = std::chrono::steady_clock;

struct PipeSimulatedBoard::State {
  PipeBoardOptions options;
  std::mutex mutex;  // the model, its clock and the fault plan
  kav::sim::Board board;
  kav::sim::FaultPlan faults;
  Clock::time_point lastTick = Clock::now();
  std::map<std::uint64_t, kav::sim::RequestAssembler> assemblers;  // server thread only
  std::unique_ptr<PipeServer> server;

  void advanceRealTime() {
    if (options.manualClock) return;
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - lastTick);
    if (elapsed.count() <= 0) return;
    lastTick += elapsed;
    board.advance(static_cast<std::uint64_t>(elapsed.count()));
  }

  void send(PipeServer& pipe, const kav::sim::Message& reply) {
    std::vector<kav::sim::Delivery> deliveries;
    {
      std::lock_guard<std::mutex> lock(mutex);
      deliveries = kav::sim::planDelivery(reply, faults);
    }
    DWORD delay = 0;
    for (auto& d : deliveries) {
      delay += d.delayMs;
      pipe.broadcast(std::move(d.packet), delay);
    }
  }

  void onReport(PipeServer& pipe, std::uint64_t session, const std::uint8_t* data, std::size_t size) {
    kav::sim::RequestAssembler& assembler = assemblers[session];
    switch (assembler.take(data, size)) {
      case kav::sim::ReportOutcome::Malformed:
      case kav::sim::ReportOutcome::Taken:
        return;
      case kav::sim::ReportOutcome::Complete: {
        const kav::sim::Message request = assembler.takeRequest();
        kav::sim::Message reply;
        {
          std::lock_guard<std::mutex> lock(mutex);
          advanceRealTime();
          reply = board.handle(request);
        }
        send(pipe, reply);
        return;
      }
      case kav::sim::ReportOutcome::Overflow:
        assembler.takeRequest();
        send(pipe, kav::sim::deviceErrorReply(kav::sim::DeviceError::UnknownCommand));
        return;
    }
  }
};

PipeSimulatedBoard::PipeSimulatedBoard(PipeBoardOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  if (state_->options.pipe.empty()) state_->options.pipe = "kavrilo-sim-" + state_->options.identity.serial;
  State* state = state_.get();
  state_->server = std::make_unique<PipeServer>(
      PipeServerOptions{state_->options.pipe},
      [state](PipeServer& pipe, std::uint64_t session, const std::uint8_t* data, std::size_t size) {
        state->onReport(pipe, session, data, size);
      });
}

PipeSimulatedBoard::~PipeSimulatedBoard() { state_->server.reset(); }

FakeDevice PipeSimulatedBoard::fakeDevice() const {
  const kav::sim::UsbIdentity& id = state_->options.identity;
  FakeDevice device;
  device.pipe = state_->options.pipe;
  device.vendorId = id.vendorId;
  device.productId = id.productId;
  device.release = id.release;
  device.manufacturer.assign(id.manufacturer.begin(), id.manufacturer.end());
  device.product.assign(id.product.begin(), id.product.end());
  device.serial.assign(id.serial.begin(), id.serial.end());
  device.descriptor0.assign(id.languageIds.begin(), id.languageIds.end());
  if (id.languageIds.empty()) device.failures |= FailDescriptor0;
  else device.descriptor0.push_back(0);
  device.inputLength = kav::sim::kInputReportLength;
  return device;
}

std::mutex& PipeSimulatedBoard::modelMutex() { return state_->mutex; }

kav::sim::Board& PipeSimulatedBoard::model() {
  state_->advanceRealTime();
  return state_->board;
}

void PipeSimulatedBoard::advance(std::chrono::microseconds duration) {
  if (!state_->options.manualClock) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->board.advance(static_cast<std::uint64_t>(duration.count()));
}

void PipeSimulatedBoard::setFaults(const kav::sim::FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->faults = plan;
}

void PipeSimulatedBoard::vanish() { state_->server->unplug(); }

std::size_t PipeSimulatedBoard::sessionCount() const { return state_->server->sessionCount(); }

}  // namespace kavtest
