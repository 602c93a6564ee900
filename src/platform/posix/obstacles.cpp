/*
 * Judges file-system objects by their lstat data and puts the first objection to each into words.
 * openObstacles runs the path form of objectObstacle on each object in turn, which hands the lstat
 * to the other overload; that one tests type, then owner, then mode, and stops at the first
 * failure. An empty string means no objection at each level.
 */
#include "platform/posix/obstacles.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/posix/board_lock.h"
#include "platform/posix/posix_objects.h"
#include "platform/posix/shared_block.h"

namespace kav::platform::posix {
namespace {

const char* kindName(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// "uid 65534 (nobody)", or "uid 1234" for a uid without a name.
std::string userText(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // A uid without an entry gives 0 with `found` null, so both are tested; on an error, such as an
  // entry too long for the buffer, the bare number stands.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name)
    text += std::string(" (") + found->pw_name + ")";
  return text;
}

std::string modeText(mode_t mode) {
  char text[8];
  // The mask drops the file-type bits: 0100644 prints as "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string objectObstacle(const std::string& path, const struct stat& st, ObjectKind kind) {
  const bool directory = kind == ObjectKind::Directory;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return path + " is " + kindName(st.st_mode) + ", not " +
           (directory ? "a directory" : "a file") + " of this user";
  if (st.st_uid != ::geteuid())
    return path + " belongs to " + userText(st.st_uid) + ", not to this user (" +
           userText(::geteuid()) + ")";
  // Others may read a directory but not write to it: 0755 passes, 0775 fails. A file allows them
  // nothing: 0600 passes, 0644 fails.
  const mode_t others = directory ? (S_IWGRP | S_IWOTH) : (S_IRWXG | S_IRWXO);
  if ((st.st_mode & others) != 0)
    return path + " is open to other users (mode " + modeText(st.st_mode) + ")";
  return std::string();
}

std::string objectObstacle(const std::string& path, ObjectKind kind) {
  struct stat st {};
  // lstat does not follow a final symlink, so the link itself is judged. Any failure, not only a
  // missing path, counts as no obstacle.
  if (::lstat(path.c_str(), &st) != 0) return std::string();
  return objectObstacle(path, st, kind);
}

std::string openObstacles(const std::string& blockName, const std::string& mutexName,
                          const std::string& devicePath) {
  std::vector<std::string> found;
  const auto note = [&found](std::string obstacle) {
    if (!obstacle.empty()) found.push_back(std::move(obstacle));
  };
  note(objectObstacle(sharedObjectPath(blockName), ObjectKind::File));
  note(objectObstacle(sharedObjectPath(mutexName), ObjectKind::File));
  note(objectObstacle(simulatedBoardDirectory(), ObjectKind::Directory));
  if (!devicePath.empty() && isSimulatedBoardPath(devicePath))
    note(objectObstacle(simulatedBoardLockPath(devicePath), ObjectKind::File));
  std::string text;
  for (const std::string& obstacle : found) text += (text.empty() ? "" : "; ") + obstacle;
  return text;
}

}  // namespace kav::platform::posix
