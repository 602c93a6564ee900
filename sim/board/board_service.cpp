/*
 * Each session's packets go through that session's own assembler; a completed request is handed to
 * the board under mutex_, and the reply is turned into deliveries by the current fault plan. The
 * sessions lock is released before mutex_ is taken, so the two are not nested here, and log lines
 * are written with neither held. Before a request is handled or a tick is judged, the board is
 * first brought up to the steady clock, unless the clock is manual.
 */
#include "board/board_service.h"

#include "board/message_text.h"

namespace kav::sim {

BoardService::BoardService(Options options) : options_(std::move(options)) {}

void BoardService::log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

void BoardService::followClock() {
  if (options_.manualClock) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - lastTick_);
  if (elapsed.count() <= 0) return;
  // Advancing by the whole microseconds handed to the board, instead of setting the current time,
  // keeps the truncated rest: after 1500.7 us the board runs 1500 and 0.7 us counts toward the
  // next call.
  lastTick_ += elapsed;
  board_.advance(static_cast<std::uint64_t>(elapsed.count()));
}

std::vector<Delivery> BoardService::deliver(const Message& reply) {
  std::vector<Delivery> deliveries;
  {
    // answer() has already released this non-recursive mutex; calling deliver() with it held would
    // deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    deliveries = planDelivery(reply, faults_);
  }
  if (deliveries.empty()) log("reply dropped (fault plan)");
  return deliveries;
}

std::vector<Delivery> BoardService::answer(const Message& request) {
  Message reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    followClock();
    reply = board_.handle(request);
  }
  log("request " + describeMessage(request, MessageDirection::Request));
  log("reply   " + describeMessage(reply, MessageDirection::Reply));
  return deliver(reply);
}

std::vector<Delivery> BoardService::takePacket(std::uint64_t session, const std::uint8_t* data,
                                               std::size_t size) {
  Message request;
  ReportOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    // The first packet of a session creates its assembler, and half-received requests of different
    // sessions cannot mix.
    RequestAssembler& assembler = sessions_[session];
    outcome = assembler.take(data, size);
    if (outcome == ReportOutcome::Complete || outcome == ReportOutcome::Overflow)
      request = assembler.takeRequest();
  }
  switch (outcome) {
    case ReportOutcome::Malformed:
      log("session " + std::to_string(session) + ": malformed report of " + std::to_string(size) +
          " bytes dropped");
      return {};
    case ReportOutcome::Taken: return {};
    case ReportOutcome::Complete: return answer(request);
    case ReportOutcome::Overflow:
      log("request longer than the board's buffer refused");
      return deliver(deviceErrorReply(DeviceError::UnknownCommand));
  }
  return {};
}

void BoardService::endSession(std::uint64_t session) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  sessions_.erase(session);
}

bool BoardService::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  followClock();
  // With a manual clock the answer is false even during motion, because polling would not move the
  // board.
  return !options_.manualClock && !board_.idle();
}

void BoardService::advance(std::chrono::microseconds duration) {
  if (!options_.manualClock || duration.count() <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  board_.advance(static_cast<std::uint64_t>(duration.count()));
}

void BoardService::setFaults(const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = plan;
}

FaultPlan BoardService::faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

}  // namespace kav::sim
