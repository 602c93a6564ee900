// serve: opens the board and serves its dashboard (the page, the JSON API, the live stream) until
// Ctrl-C or SIGTERM, which brake every motor before the tool exits.
#include "serve_command.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "board_link.h"
#include "dashboard_server.h"
#include "failure.h"
#include "host.h"
#include "open_browser.h"

namespace kavcli {

namespace {

struct ServeArguments {
  std::string listen = "127.0.0.1:8765";
  std::string tokenFile;
  std::vector<std::string> allowHosts;
  bool open = false;
};

std::string pageAddress(const std::string& address, int port, const std::string& token) {
  const bool v6 = address.find(':') != std::string::npos;
  const std::string shown = address == "0.0.0.0" ? "127.0.0.1" : address == "::" ? "::1" : address;
  return "http://" + (v6 ? "[" + shown + "]" : shown) + ":" + std::to_string(port) +
         "/?token=" + token;
}

void runServe(const Options& options, const ServeArguments& args) {
  serve::ServerSettings settings;
  std::tie(settings.address, settings.port) = serve::parseListen(args.listen);
  settings.token =
      args.tokenFile.empty() ? serve::newToken() : serve::readTokenFile(args.tokenFile);
  settings.allowedHosts = args.allowHosts;

  serve::EventHub hub;
  serve::BoardLink link(options, hub);
  serve::DashboardServer server(settings, link, hub);
  const int port = server.bind();
  link.startPolling();
  std::thread serving([&server] { server.run(); });

  const std::string address = pageAddress(settings.address, port, settings.token);
  std::printf(
      "kavrilo serve: the dashboard is at\n  %s\n"
      "open it in a browser (the address holds the access token: keep it to yourself); "
      "Ctrl-C stops the motors and the server\n",
      address.c_str());
  std::fflush(stdout);
  if (args.open) serve::openInBrowser(address);

  while (!host::interrupted()) host::pause(std::chrono::milliseconds(200));
  server.stop();
  serving.join();
  link.stopPolling();
  link.brakeAll();
  throw interruptedFailure("kavrilo serve stopped: every motor braked");
}

}  // namespace

void addServeCommand(CLI::App& tool, const Options& options) {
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
  serve->add_flag("--open", args->open, "open the dashboard in the desktop's browser");
  serve->callback([&options, args] { runServe(options, *args); });
}

}  // namespace kavcli
