#include "platform/win32/simulated_boards.h"

#include <algorithm>
#include <fstream>

#include "platform/win32/win32_api.h"

namespace kav::platform::win32 {
namespace {

constexpr const char* kInfoSuffix = ".info";
constexpr std::size_t kMostInfoBytes = 4096;  // far more than any announcement holds
// How long a pipe that exists but has no free instance is waited for: busy is present.
constexpr DWORD kPipeProbeMs = 1;

bool isSerialCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool isSerial(const std::string& serial) {
  return !serial.empty() && serial != "." && serial != ".." &&
         std::all_of(serial.begin(), serial.end(), isSerialCharacter);
}

std::string environmentValue(const char* name) {
  char value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length == 0 || length >= sizeof value ? std::string() : std::string(value, length);
}

// The serial a simulated board's pipe path names: what follows the SID ("S-1-5-...", which
// holds no '.') after the prefix. Empty if the path is not of that form.
std::string pipeSerial(const std::string& path) {
  const std::string prefix = kSimulatedPipePrefix;
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return {};
  const std::size_t dot = path.find('.', prefix.size());
  if (dot == std::string::npos || dot == prefix.size()) return {};
  const std::string sid = path.substr(prefix.size(), dot - prefix.size());
  const bool sidForm = std::all_of(sid.begin(), sid.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-';
  });
  const std::string serial = path.substr(dot + 1);
  return sidForm && isSerial(serial) ? serial : std::string();
}

std::optional<SimInfo> readAnnouncement(const std::string& directory, const std::string& serial) {
  std::ifstream in(directory + "\\" + serial + kInfoSuffix, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMostInfoBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  SimInfo facts = parseSimInfo(text);
  const std::string* named = facts.find("serial");
  const std::string* pipe = facts.find("pipe");
  if (named == nullptr || *named != serial || pipe == nullptr || pipeSerial(*pipe) != serial)
    return std::nullopt;
  return facts;
}

}  // namespace

std::string simulatedBoardDirectory() {
  const std::string configured = environmentValue("KAVRILO_SIM_DIR");
  if (!configured.empty()) return configured;
  const std::string local = environmentValue("LOCALAPPDATA");
  return local.empty() ? std::string() : local + "\\Kavrilo\\sim";
}

bool isSimulatedBoardPath(const std::string& path) { return !pipeSerial(path).empty(); }

std::vector<AnnouncedBoard> announcedBoards() {
  std::vector<AnnouncedBoard> boards;
  const std::string directory = simulatedBoardDirectory();
  if (directory.empty()) return boards;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((directory + "\\*" + kInfoSuffix).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return boards;
  std::vector<std::string> serials;
  do {
    const std::string name = entry.cFileName;
    const std::size_t suffix = name.size() - std::char_traits<char>::length(kInfoSuffix);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.size() > 5 &&
        name.compare(suffix, std::string::npos, kInfoSuffix) == 0)
      serials.push_back(name.substr(0, suffix));
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  std::sort(serials.begin(), serials.end());
  for (const std::string& serial : serials) {
    if (!isSerial(serial)) continue;
    if (auto facts = readAnnouncement(directory, serial))
      boards.push_back({*facts->find("pipe"), std::move(*facts)});
  }
  return boards;
}

std::optional<SimInfo> announcedFacts(const std::string& path) {
  const std::string serial = pipeSerial(path);
  const std::string directory = simulatedBoardDirectory();
  if (serial.empty() || directory.empty()) return std::nullopt;
  auto facts = readAnnouncement(directory, serial);
  if (!facts || *facts->find("pipe") != path) return std::nullopt;
  return facts;
}

bool pipeExists(const std::string& path) {
  if (WaitNamedPipeA(path.c_str(), kPipeProbeMs)) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_BAD_PATHNAME &&
         error != ERROR_PATH_NOT_FOUND;
}

std::set<std::string> presentSimulatedBoards() {
  std::set<std::string> present;
  for (const AnnouncedBoard& board : announcedBoards())
    if (pipeExists(board.path)) present.insert(board.path);
  return present;
}

}  // namespace kav::platform::win32
