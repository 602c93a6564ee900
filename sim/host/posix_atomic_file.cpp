#include "host/posix_atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>

#include "base/unique_fd.h"

namespace kav::sim {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kRandomLetters = 8;

// Whether `entry` is a temporary name of a replacement of `name`: "." name "." and the letters.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
  const std::string stem = "." + name + ".";
  if (entry.size() != stem.size() + kRandomLetters || entry.compare(0, stem.size(), stem) != 0)
    return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// "<dir>/<name>" split at the last slash; "." when there is none.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool writeAll(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A new file of our own in `dir`, never one that existed or a symlink: a name nobody can have
// prepared, created exclusively. Its name goes to `name`.
UniqueFd createUniqueFile(int dir, const std::string& stem, std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = "." + stem + ".";
    for (std::size_t i = 0; i < kRandomLetters; ++i)
      name += kLetters[random() % (sizeof kLetters - 1)];
    UniqueFd fd(
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

}  // namespace

DirectoryEntry openDirectoryEntry(const std::string& path) {
  const auto [dirPath, base] = splitPath(path);
  return {UniqueFd(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), base};
}

std::optional<std::vector<unsigned char>> readWholeFileAt(int dir, const std::string& name) {
  const UniqueFd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

int sweepTemporaries(int dir, const std::string& name) {
  // A descriptor of its own for the listing: closedir closes it, the caller's stays open.
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return 0;
  DIR* entries = ::fdopendir(listed);
  if (!entries) {
    ::close(listed);
    return 0;
  }
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(entries))
    if (isTemporaryOf(entry->d_name, name)) found.emplace_back(entry->d_name);
  ::closedir(entries);
  int removed = 0;
  for (const std::string& temporary : found)
    if (::unlinkat(dir, temporary.c_str(), 0) == 0) ++removed;
  return removed;
}

bool replaceFileAt(int dir, const std::string& base, const std::vector<unsigned char>& bytes) {
  std::string temporary;
  UniqueFd file = createUniqueFile(dir, base, temporary);
  if (!file) return false;
  // The mode is set, not left to the umask: the file is for this user alone.
  const bool stored =
      ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  file.reset();
  if (!stored || ::renameat(dir, temporary.c_str(), dir, base.c_str()) != 0) {
    ::unlinkat(dir, temporary.c_str(), 0);
    return false;
  }
  // The rename itself survives a crash only once the directory is on disk.
  ::fsync(dir);
  return true;
}

}  // namespace kav::sim
