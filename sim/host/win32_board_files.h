// A simulated board's files on Windows: the per-user directory where it announces itself and
// keeps its EEPROM, the announcement, and the EEPROM file.
//
// The directory is %KAVRILO_SIM_DIR% when set and not empty, else %LOCALAPPDATA%\Kavrilo\sim
// (under the user's profile, closed to other users by the profile's own access rules). Kavrilo.dll
// lists every <serial>.info there whose pipe answers.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "board/board_service.h"

namespace kav::sim {

// The directory above; empty when neither variable names one.
std::string windowsRunDirectory();

// Creates `path` and its missing parents. Throws std::runtime_error when it cannot.
void makeDirectories(const std::string& path);

// The pipe of the board with `serial` for the user whose SID is `userSid`:
// \\.\pipe\kavrilo-simulated-board.<SID>.<serial>. The SID keeps the boards of different users
// of one machine apart.
std::string boardPipePath(const std::string& userSid, const std::string& serial);

// The file's bytes, or nothing when it does not exist or cannot be read.
std::optional<std::vector<unsigned char>> readWholeFile(const std::string& path);

// Replaces the file with `bytes` through a temporary file beside it and a rename over it, so that
// a reader (or the next start after a crash) sees the old contents or the new ones, never a part;
// false when it cannot (the old file is then left as it was).
bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes);

// Powers the board up from its EEPROM file and keeps the file up to date from then on: a missing
// file starts from the defaults, a corrupt or short one is reported (service.log) and replaced.
void keepEepromInFile(BoardService& service, const std::string& path);

// The announcement <serial>.info in the directory, written by the constructor (throws
// std::runtime_error when it cannot) and removed by the destructor.
class Announcement {
 public:
  Announcement(std::string path, const std::string& text);
  ~Announcement();
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

 private:
  std::string path_;
};

}  // namespace kav::sim
