// Simulated boards announced in the run-time directory: "<serial>.info" with their facts and
// "<serial>.board", the listening SOCK_SEQPACKET socket whose path is the board's device path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {
namespace {

constexpr const char* kBoardSuffix = ".board";
constexpr const char* kInfoSuffix = ".info";
// How long a simulated board may take to accept a connection before it counts as not answering.
constexpr auto kConnectWait = std::chrono::milliseconds(200);
constexpr auto kConnectRetryStep = std::chrono::milliseconds(5);

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isAllowedSerialName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// Only a directory of our own that nobody else may write to can announce boards to us.
bool isTrustedDirectory(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string simulatedBoardDirectory() {
  const char* configured = std::getenv("KAVRILO_SIM_DIR");
  if (configured && *configured) return configured;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/kavrilo";
  return "/tmp/kavrilo-" + std::to_string(::getuid());
}

std::vector<std::string> simulatedBoardPaths() {
  std::vector<std::string> paths;
  const std::string dir = simulatedBoardDirectory();
  if (!isTrustedDirectory(dir)) return paths;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return paths;
  while (const dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (!endsWith(name, kBoardSuffix)) continue;
    if (!isAllowedSerialName(name.substr(0, name.size() - std::strlen(kBoardSuffix)))) continue;
    paths.push_back(dir + "/" + name);
  }
  ::closedir(d);
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool isSimulatedBoardPath(const std::string& path) {
  if (!endsWith(path, kBoardSuffix)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

SimInfo readSimInfo(const std::string& boardPath) {
  const std::string infoPath =
      boardPath.substr(0, boardPath.size() - std::strlen(kBoardSuffix)) + kInfoSuffix;
  std::ifstream in(infoPath, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parseSimInfo(text.str());
}

Fd connectSimulatedBoard(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return Fd();
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking: a simulator that is stopped or too busy to accept lets its listen queue fill,
  // and a blocking connect would then wait for ever. A board that does not take the connection
  // within the short wait is left out, as one that has gone.
  Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Fd();
  const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
      break;
    if (errno != EAGAIN && errno != EINTR) return Fd();
    if (std::chrono::steady_clock::now() >= deadline) return Fd();
    std::this_thread::sleep_for(kConnectRetryStep);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fd();
  return fd;
}

}  // namespace kav::platform::posix
