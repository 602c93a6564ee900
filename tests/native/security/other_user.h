// Runs a piece of a test as another local user: a forked child that drops to the unprivileged
// uid and gid 65534 ("nobody") before it runs. Only root can do so; elsewhere the case is skipped.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kav::test {

inline constexpr uid_t kOtherUser = 65534;

#define SKIP_UNLESS_ROOT()                                                                     \
  do {                                                                                         \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user (uid 65534)"; \
  } while (0)

// Runs `step` as the other user with umask 0; true if it returned true.
inline bool asOtherUser(const std::function<bool()>& step) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::umask(0);
    const bool dropped = ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
    ::_exit(dropped && step() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kav::test
