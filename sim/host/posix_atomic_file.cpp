#include "host/posix_atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>

#include "base/unique_fd.h"

namespace kav::sim {
namespace {

constexpr int kNameAttempts = 100;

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
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    UniqueFd fd(
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

}  // namespace

std::optional<std::vector<unsigned char>> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool replaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  const auto [dirPath, base] = splitPath(path);
  const UniqueFd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  std::string temporary;
  UniqueFd file = createUniqueFile(dir.get(), base, temporary);
  if (!file) return false;
  // The mode is set, not left to the umask: the file is for this user alone.
  const bool stored =
      ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  file.reset();
  if (!stored || ::renameat(dir.get(), temporary.c_str(), dir.get(), base.c_str()) != 0) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return false;
  }
  // The rename itself survives a crash only once the directory is on disk.
  ::fsync(dir.get());
  return true;
}

}  // namespace kav::sim
