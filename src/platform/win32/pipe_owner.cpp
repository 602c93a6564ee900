#include "platform/win32/pipe_owner.h"

#include <aclapi.h>

#include <vector>

namespace kav::platform::win32 {
namespace {

using GetSecurityInfoFn = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*,
                                         PACL*, PACL*, PSECURITY_DESCRIPTOR*);
using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
using EqualSidFn = BOOL(WINAPI*)(PSID, PSID);

struct SecurityCalls {
  GetSecurityInfoFn getSecurityInfo = nullptr;
  OpenProcessTokenFn openProcessToken = nullptr;
  GetTokenInformationFn getTokenInformation = nullptr;
  EqualSidFn equalSid = nullptr;
  bool usable() const {
    return getSecurityInfo && openProcessToken && getTokenInformation && equalSid;
  }
};

template <class Fn>
Fn entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loaded once and kept for the life of the process (a system DLL, never unloaded here).
const SecurityCalls& securityCalls() {
  static const SecurityCalls calls = [] {
    SecurityCalls c;
    if (HMODULE advapi = LoadLibraryExA("advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      c.getSecurityInfo = entry<GetSecurityInfoFn>(advapi, "GetSecurityInfo");
      c.openProcessToken = entry<OpenProcessTokenFn>(advapi, "OpenProcessToken");
      c.getTokenInformation = entry<GetTokenInformationFn>(advapi, "GetTokenInformation");
      c.equalSid = entry<EqualSidFn>(advapi, "EqualSid");
    }
    return c;
  }();
  return calls;
}

// The TOKEN_USER record of this process's token; empty when it cannot be read.
std::vector<BYTE> processUser(const SecurityCalls& calls) {
  std::vector<BYTE> record;
  HANDLE token = nullptr;
  if (!calls.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return record;
  DWORD size = 0;
  calls.getTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size != 0) {
    record.resize(size);
    if (!calls.getTokenInformation(token, TokenUser, record.data(), size, &size)) record.clear();
  }
  CloseHandle(token);
  return record;
}

}  // namespace

bool ownedByThisUser(HANDLE pipe) {
  const SecurityCalls& calls = securityCalls();
  if (!calls.usable()) return false;
  const std::vector<BYTE> user = processUser(calls);
  if (user.empty()) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (calls.getSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool same =
      owner != nullptr &&
      calls.equalSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) != FALSE;
  LocalFree(descriptor);
  return same;
}

}  // namespace kav::platform::win32
