// The named block in the paging file that processes share, and the named mutex that guards it.
#include "platform/win32/handle_cast.h"
#include "platform/win32/wait_outcome.h"
#include "platform/win32/win32_platform.h"

namespace kav::platform::win32 {

// A name already in use succeeds too: the caller gets a handle to the existing block, at the size
// its maker gave it, and alreadyExisted is true. The pages of a new block start as zeros. A failed
// creation gives None.
MappingHandle Win32Platform::createSharedBlock(const std::string& name, std::uint32_t size,
                                               bool& alreadyExisted) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  alreadyExisted = GetLastError() == ERROR_ALREADY_EXISTS;  // read before any other call
  return toOpaque<MappingHandle>(mapping);
}

// Offset 0 and length 0 map the whole block from its start; a failure comes back as null.
std::uint8_t* Win32Platform::mapSharedBlock(MappingHandle mapping) {
  return static_cast<std::uint8_t*>(MapViewOfFile(toHandle(mapping), FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

void Win32Platform::unmapSharedBlock(std::uint8_t* view) { UnmapViewOfFile(view); }

void Win32Platform::closeSharedBlock(MappingHandle mapping) { CloseHandle(toHandle(mapping)); }

// The mutex is made unowned, even for its creator, so waitMutex must succeed before what it guards
// is touched.
MutexHandle Win32Platform::createMutex(const std::string& name) {
  return toOpaque<MutexHandle>(CreateMutexA(nullptr, FALSE, name.c_str()));
}

WaitOutcome Win32Platform::waitMutex(MutexHandle mutex, std::uint32_t milliseconds) {
  return waitOutcome(WaitForSingleObject(toHandle(mutex), milliseconds));
}

// Succeeds only on the thread whose wait took the mutex.
bool Win32Platform::releaseMutex(MutexHandle mutex) {
  return ReleaseMutex(toHandle(mutex)) != FALSE;
}

void Win32Platform::closeMutex(MutexHandle mutex) { CloseHandle(toHandle(mutex)); }

}  // namespace kav::platform::win32
