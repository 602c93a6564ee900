// Who may reach a simulated board on Windows: the user who runs the simulator, and no one else.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace kav::sim {

// The current user's SID in its text form ("S-1-5-21-..."). Throws std::runtime_error when the
// process token cannot be read.
std::string currentUserSidText();

// Security attributes for a kernel object (the board's pipe) whose owner is the current user and
// whose DACL has one entry: full access for that user. Everyone else, other users and services
// included, is refused by the object's access check.
class CurrentUserOnly {
 public:
  CurrentUserOnly();  // throws std::runtime_error when the token or the ACL cannot be had
  CurrentUserOnly(const CurrentUserOnly&) = delete;
  CurrentUserOnly& operator=(const CurrentUserOnly&) = delete;

  SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

 private:
  std::vector<BYTE> tokenUser_;  // TOKEN_USER, which holds the SID the ACL and owner point to
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace kav::sim
