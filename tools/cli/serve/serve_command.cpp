// serve: opens the board and serves its dashboard (the page, the JSON API, the live stream) until
// Ctrl-C or SIGTERM, which brake every motor before the tool exits.
#include "serve_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "board_link.h"
#include "current_board.h"
#include "dashboard_server.h"
#include "failure.h"
#include "host.h"
#include "open_browser.h"
#include "served_axes.h"

namespace kavcli {

namespace {

struct ServeArguments {
  std::string listen = "127.0.0.1:8765";
  std::string tokenFile;
  std::vector<std::string> allowHosts;
  std::vector<std::string> boards;  // --board: several boards, by serial number
  bool open = false;
};

std::string pageAddress(const std::string& address, int port, const std::string& token) {
  const bool v6 = address.find(':') != std::string::npos;
  const std::string shown = address == "0.0.0.0" ? "127.0.0.1" : address == "::" ? "::1" : address;
  return "http://" + (v6 ? "[" + shown + "]" : shown) + ":" + std::to_string(port) +
         "/?token=" + token;
}

// Each --board SERIAL as a board of its own (kavrilo_board_open), its connection then handed to
// the link, which opens and follows it as it does the process's connection.
std::vector<std::unique_ptr<serve::BoardLink>> openBoards(const Options& options,
                                                          const std::vector<std::string>& serials,
                                                          std::vector<serve::EventHub>& hubs,
                                                          const StageProfile* profile) {
  // links[i] publishes to hubs[i], so `hubs` needs an entry for each serial, and at least one when
  // there are none.
  std::vector<std::unique_ptr<serve::BoardLink>> links;
  if (serials.empty()) {
    links.push_back(std::make_unique<serve::BoardLink>(options, hubs.front(), nullptr, profile));
    return links;
  }
  enumdevices();
  for (std::size_t i = 0; i < serials.size(); ++i) {
    kavrilo_board* own = nullptr;
    check(kavrilo_board_open(serials[i].c_str(), 0, &own), "opening the board " + serials[i],
          kExitNoBoard);
    {
      // The guard points closedevice() at `own`. The inner block ends it before the link is made,
      // so this thread is back on its former board by then.
      const serve::CurrentBoard current(own);
      closedevice();
    }
    // Each link gets its own copy, because the serial differs per board and the shared options
    // must stay as they are.
    Options chosen = options;
    chosen.serial = serials[i];
    chosen.index = -1;
    links.push_back(std::make_unique<serve::BoardLink>(chosen, hubs[i], own, profile));
  }
  return links;
}

// The order of the locals is also their lifetime: the server is destroyed first, then the links,
// then the hubs and the profile that the links were given.
void runServe(const Options& options, const ServeArguments& args) {
  serve::ServerSettings settings;
  std::tie(settings.address, settings.port) = serve::parseListen(args.listen);
  settings.token =
      args.tokenFile.empty() ? serve::newToken() : serve::readTokenFile(args.tokenFile);
  settings.allowedHosts = args.allowHosts;

  // The profile is read before any board is taken: one with a fault stops the server at once.
  const std::optional<StageProfile> profile = serve::servedProfile(options);
  // Built at its final size, since an EventHub holds a mutex and can be neither copied nor moved,
  // and the links and the server keep using these very elements.
  std::vector<serve::EventHub> hubs(std::max<std::size_t>(1, args.boards.size()));
  const auto links = openBoards(options, args.boards, hubs, profile ? &*profile : nullptr);
  std::vector<serve::ServedBoard> served;
  for (std::size_t i = 0; i < links.size(); ++i) served.push_back({links[i].get(), &hubs[i]});
  serve::DashboardServer server(settings, served);
  // Binding comes before the polling and the thread: a taken port throws here, while there is no
  // running std::thread whose destruction would end the process.
  const int port = server.bind();
  for (const auto& link : links) link->startPolling();
  // run() blocks until stop(), so it gets its own thread and this one is left to watch for the
  // interrupt.
  std::thread serving([&server] { server.run(); });

  // Uses the port bind() returned: the server updates only its own copy of the settings, so with
  // port 0 settings.port would still be 0 here.
  const std::string address = pageAddress(settings.address, port, settings.token);
  std::printf("kavrilo serve: the dashboard is at\n");
  if (args.boards.empty()) std::printf("  %s\n", address.c_str());
  for (const auto& serial : args.boards)
    std::printf("  %s&board=%s\n", address.c_str(), serial.c_str());
  if (profile) std::printf("the axes are those of the stage profile %s\n", profile->path.c_str());
  std::printf(
      "open it in a browser (the address holds the access token: keep it to yourself); "
      "Ctrl-C stops the motors and the server\n");
  // Output to a pipe is buffered in full, and the loop below may run for hours; without the flush
  // a program reading the address would wait.
  std::fflush(stdout);
  if (args.open) serve::openInBrowser(address);

  while (!host::interrupted()) host::pause(std::chrono::milliseconds(200));
  // The order matters: once the serving thread is joined no request can start a motor, then the
  // polling ends, and only then are the motors braked, so nothing served here moves them
  // afterwards.
  server.stop();
  serving.join();
  for (const auto& link : links) link->stopPolling();
  for (const auto& link : links) link->brakeAll();
  throw interruptedFailure("kavrilo serve stopped: every motor braked");
}

}  // namespace

void addServeCommand(CLI::App& tool, const Options& options) {
  // The callback runs after this function has returned, so its copy of the pointer keeps the
  // option targets alive. `options` is captured by reference and must outlive the parsing.
  auto args = std::make_shared<ServeArguments>();
  CLI::App* serve = tool.add_subcommand(
      "serve",
      "Serve the board's web dashboard (live motors, jog, move, home, parameters, EEPROM, I2C) "
      "until Ctrl-C, which stops the motors");
  serve->add_option("--listen", args->listen,
                    "ADDRESS:PORT to listen on (default 127.0.0.1:8765; port 0: any free one)");
  serve->add_option("--token-file", args->tokenFile,
                    "read the access token from this file's first line (else a new one is made)");
  serve->add_option("--allow-host", args->allowHosts,
                    "a host name the browser may use for the server besides its IP address "
                    "(repeatable)");
  serve->add_option("--board", args->boards,
                    "serve this board (by serial number) beside the others named so "
                    "(repeatable); without it the one board the shared options choose");
  serve->add_flag("--open", args->open, "open the dashboard in the desktop's browser");
  serve->callback([&options, args] { runServe(options, *args); });
}

}  // namespace kavcli
