/*
 * Finds and creates the directory a simulated board announces itself in, builds its pipe name and
 * stores its files. Each write goes through replaceFile: the announcement, the first EEPROM image
 * and the later ones the board hands to its persistence hook. keepEepromInFile loads what the file
 * holds before it sets that hook. Failures come back as an empty result or false where the caller
 * decides, and as exceptions from makeDirectories and Announcement.
 */
#include "host/win32_board_files.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "board/board.h"
#include "board/eeprom_image.h"

namespace kav::sim {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string windowsRunDirectory() {
  const std::string configured = variable("KAVRILO_SIM_DIR");
  if (!configured.empty()) return configured;
  const std::string local = variable("LOCALAPPDATA");
  return local.empty() ? std::string() : local + "\\Kavrilo\\sim";
}

void makeDirectories(const std::string& path) {
  if (path.empty()) throw std::runtime_error("no directory for the board: set LOCALAPPDATA");
  // The search starts at index 3 to step over a drive prefix such as C:\. For C:\a\b the parts are
  // C:\a and then, with no separator left and `at` at npos, the whole path.
  for (std::size_t at = path.find_first_of("\\/", 3);; at = path.find_first_of("\\/", at + 1)) {
    const std::string part = path.substr(0, at);
    if (!part.empty() && !isDirectory(part) && !CreateDirectoryA(part.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot create " + part + " (error " +
                               std::to_string(GetLastError()) + ")");
    if (at == std::string::npos) break;
  }
}

std::string boardPipePath(const std::string& userSid, const std::string& serial) {
  return "\\\\.\\pipe\\kavrilo-simulated-board." + userSid + "." + serial;
}

std::optional<std::vector<unsigned char>> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  const std::string temporary = path + ".new";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Flushed before the rename, so that the final name does not come to stand for data still in the
  // cache.
  const BOOL wrote =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && FlushFileBuffers(file);
  // The file was opened without sharing, so the rename cannot succeed while this handle is open.
  CloseHandle(file);
  if (wrote && MoveFileExA(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileA(temporary.c_str());
  return false;
}

void keepEepromInFile(BoardService& service, const std::string& path) {
  const auto bytes = readWholeFile(path);
  bool rewrite = !bytes;
  service.withBoard([&](Board& board) {
    if (bytes) {
      std::string problem;
      if (auto image = decodeImage(*bytes, problem)) {
        board.loadImage(*image);
      } else {
        service.log("EEPROM file " + path + ": " + problem + "; using the defaults");
        rewrite = true;
      }
    }
    // The hook holds a reference to the service but its own copy of the path: the service must
    // live as long as the hook can be called.
    board.setPersistence([&service, path](const std::vector<std::uint8_t>& image) {
      const bool stored = replaceFile(path, image);
      if (!stored) service.log("cannot write EEPROM file " + path);
      return stored;
    });
    if (rewrite && !replaceFile(path, encodeImage(board.image())))
      service.log("cannot write EEPROM file " + path);
  });
}

Announcement::Announcement(std::string path, const std::string& text) : path_(std::move(path)) {
  // When this throws, the destructor does not run, so an announcement already at that path stays.
  if (!replaceFile(path_, std::vector<unsigned char>(text.begin(), text.end())))
    throw std::runtime_error("cannot write " + path_);
}

Announcement::~Announcement() { DeleteFileA(path_.c_str()); }

}  // namespace kav::sim
