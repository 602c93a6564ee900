/*
 * Puts the address in a temporary HTML page whose zero-second refresh leads to it, then starts
 * xdg-open with that page's path as its argument.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "open_browser.h"

extern char** environ;

namespace kavcli::serve {

void openInBrowser(const std::string& address) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path =
      std::string(runtime != nullptr && *runtime ? runtime : "/tmp") + "/kavrilo-serve-XXXXXX.html";
  // The 5 is the length of ".html", which mkstemps() leaves in place while it overwrites the six
  // X's in `path` itself.
  const int fd = ::mkstemps(path.data(), 5);  // created 0600: the user's alone
  if (fd < 0) {
    std::fprintf(stderr, "kavrilo serve: cannot open the browser; open the address above\n");
    return;
  }
  const std::string page =
      "<!DOCTYPE html><meta http-equiv=\"refresh\" content=\"0;url=" + address + "\"><a href=\"" +
      address + "\">Kavrilo dashboard</a>\n";
  // A short write counts as a failure, so xdg-open is not started on a truncated page.
  const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  ::close(fd);
  char program[] = "xdg-open";
  char* argv[] = {program, path.data(), nullptr};
  pid_t child = 0;
  if (!written || ::posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0)
    std::fprintf(stderr, "kavrilo serve: cannot start xdg-open; open the address above\n");
}

}  // namespace kavcli::serve
