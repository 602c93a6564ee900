/*
 * Checks, routes and answers the dashboard's HTTP requests. The constructor sets the limits and
 * registers the handlers; bind() must then come before run(), because it fixes the port that the
 * Host rule and the cookie name depend on. The guards see a request first, and what they let
 * through goes to a page asset, the JSON API or the live stream. An open stream holds a worker, so
 * stop() closes the hubs to release it.
 */
#include "dashboard_server.h"

#include <httplib.h>

#include <cctype>

#include "api_actions.h"
#include "failure.h"
#include "page_assets.h"

namespace kavcli::serve {

namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

constexpr std::size_t kSpareWorkers = 32;  // beyond the streams: the API's requests
constexpr auto kStreamIdle = std::chrono::seconds(5);

// Every response: no caching, no framing, no content sniffing, no referrer (the page's URL may
// carry the token), scripts and styles only from the server itself.
const httplib::Headers kSecurityHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
};

void sendError(Response& res, int status, const std::string& message, int exitCode = kExitUsage) {
  res.status = status;
  res.set_content(toJson(errorValue(Failure(exitCode, message))) + "\n", "application/json");
}

// The length test keeps size() - 5 from wrapping below zero for a short name. A name with neither
// ending counts as script, so a new kind of asset needs its own case here.
const char* contentTypeOf(const std::string& name) {
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
    return "text/html; charset=utf-8";
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0)
    return "text/css; charset=utf-8";
  return "text/javascript; charset=utf-8";
}

// A query value as it may stand in a Location header.
std::string percentEncoded(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be negative, which isalnum() does not accept and which would index outside
    // kDigits. A space, 0x20, becomes %20.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_') {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

bool isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

}  // namespace

std::pair<std::string, int> parseListen(const std::string& text) {
  // The last colon splits, so an IPv6 address keeps its own: [::1]:8765 gives [::1] and 8765.
  const auto colon = text.rfind(':');
  const auto bad = [&] {
    return Failure(kExitUsage,
                   "--listen takes ADDRESS:PORT (127.0.0.1:8765, [::1]:8765, "
                   "0.0.0.0:8765 for every interface), not '" +
                       text + "'");
  };
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) throw bad();
  std::string address = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  // At most five digits reach stoi(), so it cannot overflow; 99999 still passes here and is
  // refused by the range test.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) throw bad();
  const int number = std::stoi(port);
  if (number > 65535) throw bad();
  // [::1] becomes ::1, while [] is refused as empty. Colons without brackets are refused too,
  // since ::1:8765 could be read two ways.
  if (address.front() == '[') {
    if (address.back() != ']' || address.size() < 3) throw bad();
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string::npos) {
    throw bad();
  }
  return {address, number};
}

// `boards` must not be empty: chosen() and boardList() take its first entry without a test. The
// links and hubs are only pointed to, so they must outlive the server.
DashboardServer::DashboardServer(const ServerSettings& settings, std::vector<ServedBoard> boards)
    : settings_(settings), boards_(std::move(boards)), http_(std::make_unique<httplib::Server>()) {
  hostRule_.port = settings.port;
  hostRule_.loopback = isLoopback(settings.address);
  hostRule_.extraNames = settings.allowedHosts;
  // Each open stream occupies one worker until it ends. With 64 streams the pool gets 96 workers,
  // so 32 are left for other requests even when every stream is taken.
  const std::size_t workers = settings_.maxStreams + kSpareWorkers;
  http_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  http_->set_payload_max_length(settings_.maxBodyBytes);
  http_->set_read_timeout(5, 0);
  http_->set_write_timeout(2, 0);  // a viewer that does not read loses its stream, nobody waits
  http_->set_keep_alive_timeout(3);
  http_->set_keep_alive_max_count(1000);
  http_->set_tcp_nodelay(true);
  http_->set_default_headers(kSecurityHeaders);
  installGuards();
  // httplib tries patterns in the order they were added, so /api/events must be registered before
  // the general /api/ pattern of installRoutes().
  installStream();
  installRoutes();
}

DashboardServer::~DashboardServer() { stop(); }

int DashboardServer::bind() {
  int port = settings_.port;
  const bool bound = port == 0 ? (port = http_->bind_to_any_port(settings_.address)) > 0
                               : http_->bind_to_port(settings_.address, port);
  if (!bound)
    throw Failure(kExitUsage, "cannot listen on " + settings_.address + ":" +
                                  std::to_string(settings_.port) +
                                  ": the port is taken or the address is not this machine's");
  // The real port is known from here on, also when 0 was asked for. The handlers read both members
  // without a lock, so they must be set before run(). Browsers share cookies between the ports of
  // one host; the port in the name keeps two servers from overwriting each other's token.
  settings_.port = hostRule_.port = port;
  cookieName_ = "kavrilo_token_" + std::to_string(port);
  return port;
}

bool DashboardServer::run() { return http_->listen_after_bind(); }

void DashboardServer::stop() {
  // Closing comes first: it wakes the workers waiting in next(), which could otherwise hold up the
  // end of run() for as much as five seconds.
  for (const ServedBoard& board : boards_) board.hub->close();
  http_->stop();
}

// Before any route: the Host must name this server, the token must come with the request, and
// a state-changing request must come from the page's own origin. Nothing of the token is logged
// or echoed.
void DashboardServer::installGuards() {
  http_->set_pre_routing_handler([this](const Request& req, Response& res) {
    if (req.headers.size() > settings_.maxHeaders) {
      sendError(res, 431, "too many header fields");
      return Handled::Handled;
    }
    const std::string host = req.get_header_value("Host");
    if (!hostAllowed(host, hostRule_)) {
      sendError(res, 403,
                "the Host '" + host.substr(0, 100) +
                    "' is not this server's address: open it by its IP address, or start "
                    "kavrilo serve with --allow-host NAME");
      return Handled::Handled;
    }
    // A token in the address is settled here alone: a wrong one is refused even when the cookie
    // holds the right one. With a right one, /?token=T&board=A is redirected to /?board=A.
    if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
      if (!tokenMatches(req.get_param_value("token"), settings_.token)) {
        sendError(res, 401, "the token in the address is not this server's");
        return Handled::Handled;
      }
      // The page keeps the token as a cookie only it sends, and drops it from the address.
      res.set_header("Set-Cookie",
                     cookieName_ + "=" + settings_.token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect(
          req.has_param("board") ? "/?board=" + percentEncoded(req.get_param_value("board")) : "/",
          303);
      return Handled::Handled;
    }
    const auto given = requestToken(req.get_header_value("Authorization"),
                                    req.get_header_value("Cookie"), cookieName_);
    if (!given || !tokenMatches(*given, settings_.token)) {
      res.set_header("WWW-Authenticate", "Bearer");
      sendError(res, 401,
                "a token is needed: open the address kavrilo serve printed (it ends in "
                "?token=...), or send Authorization: Bearer TOKEN");
      return Handled::Handled;
    }
    // GET and HEAD skip this test, so a route that changes anything must not answer to them.
    if (req.method != "GET" && req.method != "HEAD" &&
        !originAllowed(req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site"),
                       host)) {
      sendError(res, 403, "a request that changes the board must come from the dashboard's page");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  });
  http_->set_error_handler([](const Request& req, Response& res) {
    // A body means a handler has already explained the error; the texts below are for errors that
    // httplib raises itself, with only a status.
    if (!res.body.empty()) return;
    const std::string message = res.status == 413   ? "the request body is too large"
                                : res.status == 404 ? "no such page: " + req.path.substr(0, 100)
                                                    : "the request was refused";
    sendError(res, res.status, message);
  });
}

const ServedBoard* DashboardServer::chosen(const Request& req) const {
  // An empty ?board= still counts as a name and is looked up, not replaced by the first board.
  if (!req.has_param("board")) return &boards_.front();
  const std::string serial = req.get_param_value("board");
  for (const ServedBoard& board : boards_)
    if (board.link->serial() == serial) return &board;
  return nullptr;
}

// The attached boards as `kavrilo list --json` shows them, each served one marked open.
Value DashboardServer::boardList() const {
  Value list = boards_.front().link->boards();
  for (auto& board : list["boards"]) {
    bool served = false;
    for (const ServedBoard& s : boards_) served = served || board["serial"] == s.link->serial();
    board["open"] = served;
  }
  return list;
}

void DashboardServer::installRoutes() {
  for (const PageAsset& asset : pageAssets()) {
    const std::string path =
        asset.name == std::string("index.html") ? "/" : "/" + std::string(asset.name);
    // The handler copies the view, not the bytes, so the asset's data must last as long as the
    // server.
    const std::string_view content = asset.content;
    const char* type = contentTypeOf(asset.name);
    http_->Get(path, [content, type](const Request&, Response& res) {
      res.set_content(content.data(), content.size(), type);
    });
  }
  const auto api = [this](const Request& req, Response& res) {
    if (!apiPathKnown(req.path)) {
      sendError(res, 404, "no such API path: " + req.path.substr(0, 100));
      return;
    }
    const ServedBoard* board = chosen(req);
    if (board == nullptr) {
      sendError(res, 404, "this server serves no board with that serial number: GET /api/boards");
      return;
    }
    ApiReply reply = runApi(*board->link, *board->hub, req.method, req.path, req.body);
    if (req.path == "/api/boards" && reply.status == 200) reply.body = boardList();
    res.status = reply.status;
    res.set_content(toJson(reply.body) + "\n", "application/json");
  };
  http_->Get(R"(/api/.*)", api);
  http_->Post(R"(/api/.*)", api);
}

// The live stream, one event stream per viewer: each is fed from the hub by its own worker, so
// a viewer that reads slowly or not at all holds up only itself, and loses the stream once a
// write has waited longer than the write timeout.
void DashboardServer::installStream() {
  http_->Get("/api/events", [this](const Request& req, Response& res) {
    const ServedBoard* board = chosen(req);
    if (board == nullptr) {
      sendError(res, 404, "this server serves no board with that serial number: GET /api/boards");
      return;
    }
    EventHub* hub = board->hub;
    // fetch_add() returns the count before this viewer: with a limit of 64, the 65th sees 64,
    // gives its place back and gets 503. Counting in one atomic step keeps two arrivals from both
    // taking the last place.
    if (streams_.fetch_add(1) >= settings_.maxStreams) {
      --streams_;
      sendError(res, 503, "too many live streams are open");
      return;
    }
    // The provider runs once per chunk, so its position is kept outside it, in shared pointers
    // because httplib stores the provider as a copyable std::function.
    auto seq = std::make_shared<std::uint64_t>(0);
    auto pending = std::make_shared<std::string>(hub->opening(*seq));
    res.set_chunked_content_provider(
        "text/event-stream",
        [hub, seq, pending](std::size_t, httplib::DataSink& sink) {
          std::string out;
          // The first call takes the opening text and does not wait; later calls find `pending`
          // empty and ask the hub.
          out.swap(*pending);
          if (out.empty() && !hub->next(*seq, out, kStreamIdle)) return false;
          // Browsers ignore a line that starts with a colon, but writing it shows whether the
          // viewer is still there.
          if (out.empty()) out = ": idle\n\n";
          return sink.write(out.data(), out.size());
        },
        [this](bool) { --streams_; });
  });
}

}  // namespace kavcli::serve
