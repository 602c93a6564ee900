/*
 * Takes the user's SID from the process token and uses it twice: as text, and to build security
 * attributes around a one-entry DACL. The constructor works in order of dependence: token record,
 * then the ACL for its SID, then the descriptor pointing at both, then the attributes pointing at
 * the descriptor. The object must therefore outlive every use of its attributes.
 */
#include "host/win32_user_security.h"

#include <sddl.h>

#include <stdexcept>

namespace kav::sim {
namespace {

std::runtime_error failure(const char* what) {
  return std::runtime_error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

// The TOKEN_USER record of this process's token.
std::vector<BYTE> tokenUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    throw failure("cannot open the process token");
  DWORD size = 0;
  // Called without a buffer only to learn the record's length, so its failure is expected; a
  // length still 0 is caught below.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> record(size);
  const BOOL read = size != 0 && GetTokenInformation(token, TokenUser, record.data(), size, &size);
  CloseHandle(token);
  if (!read) throw failure("cannot read the token's user");
  return record;
}

PSID userSid(std::vector<BYTE>& record) {
  return reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid;
}

}  // namespace

std::string currentUserSidText() {
  std::vector<BYTE> record = tokenUser();
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(userSid(record), &text)) throw failure("cannot name the user's SID");
  std::string sid(text);
  LocalFree(text);
  return sid;
}

CurrentUserOnly::CurrentUserOnly() : tokenUser_(tokenUser()) {
  PSID sid = userSid(tokenUser_);
  // ACL header, one ACCESS_ALLOWED_ACE whose SidStart is the SID's first DWORD.
  const DWORD aclSize =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  // For a SID with five subauthorities (28 bytes) this is 8 + 12 - 4 + 28 = 44 bytes.
  acl_.resize(aclSize);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid))
    throw failure("cannot build the pipe's ACL");
  // The descriptor stores pointers to the SID and ACL, not copies. The TRUE marks the DACL as
  // present; without one, everybody would get access.
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
    throw failure("cannot build the pipe's security descriptor");
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

}  // namespace kav::sim
