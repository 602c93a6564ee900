// The dashboard's HTTP server: the page, the JSON API and the live stream, behind the token,
// the Host check and the Origin check, with bounded requests, streams and waits.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "access.h"
#include "board_link.h"
#include "event_hub.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace kavcli::serve {

struct ServerSettings {
  std::string address = "127.0.0.1";
  int port = 8765;  // 0: one the kernel picks
  std::string token;
  std::vector<std::string> allowedHosts;  // --allow-host
  std::size_t maxStreams = 64;            // live streams at once; more get 503
  std::size_t maxBodyBytes = 64 * 1024;   // a larger request body gets 413
  std::size_t maxHeaders = 64;            // more header fields get 431
};

// "127.0.0.1:8765", "[::1]:8765", "0.0.0.0:0": the address and port to listen on. Throws a usage
// Failure for anything else.
std::pair<std::string, int> parseListen(const std::string& text);

// A board the server serves: its link and the stream it publishes to.
struct ServedBoard {
  BoardLink* link;
  EventHub* hub;
};

class DashboardServer {
 public:
  // Serves `boards`; a request names one with ?board=SERIAL, else it is the first.
  DashboardServer(const ServerSettings& settings, std::vector<ServedBoard> boards);
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;
  ~DashboardServer();

  // Binds the listening socket and returns its port. Throws a Failure when it cannot.
  int bind();
  // Serves until stop(); returns false when serving failed.
  bool run();
  void stop();

 private:
  void installGuards();
  void installRoutes();
  void installStream();

  ServerSettings settings_;
  // The board a request names (?board=SERIAL), the first without one; null for an unknown one.
  const ServedBoard* chosen(const httplib::Request& req) const;
  Value boardList() const;

  std::vector<ServedBoard> boards_;
  HostRule hostRule_;
  std::string cookieName_;
  std::atomic<std::size_t> streams_{0};
  std::unique_ptr<httplib::Server> http_;
};

}  // namespace kavcli::serve
