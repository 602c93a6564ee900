// A board service behind a named pipe on Windows: every message a session writes goes to the
// service, every packet the service answers goes to every session, each after its delay.
#pragma once
#include <memory>
#include <vector>

#include "board/board_service.h"
#include "board/reply_delivery.h"
#include "host/win32_pipe_server.h"

namespace kav::sim {

// Sends `deliveries` to every session in order; each one's delay counts from the one before it.
void broadcastDeliveries(PipeServer& server, std::vector<Delivery> deliveries);

// A pipe server for `options` that serves `service`, which must outlive it. Throws as the
// PipeServer constructor does.
std::unique_ptr<PipeServer> servePipe(BoardService& service, PipeServerOptions options);

}  // namespace kav::sim
