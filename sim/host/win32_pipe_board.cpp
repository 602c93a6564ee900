/*
 * Joins a board service to a pipe server, passing each incoming message to the service and its
 * answers to every session.
 */
#include "host/win32_pipe_board.h"

#include <utility>

namespace kav::sim {

void broadcastDeliveries(PipeServer& server, std::vector<Delivery> deliveries) {
  DWORD delay = 0;
  for (auto& d : deliveries) {
    // Delays add up: 10, 0 and 5 ms become 10, 10 and 15 ms from now.
    delay += d.delayMs;
    server.broadcast(std::move(d.packet), delay);
  }
}

std::unique_ptr<PipeServer> servePipe(BoardService& service, PipeServerOptions options) {
  return std::make_unique<PipeServer>(
      std::move(options),
      [&service](PipeServer& server, std::uint64_t session, const std::uint8_t* data,
                 std::size_t size) {
        broadcastDeliveries(server, service.takePacket(session, data, size));
      },
      [&service](std::uint64_t session) { service.endSession(session); });
}

}  // namespace kav::sim
