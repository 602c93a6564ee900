#include "platform/win32/board_owner.h"

#include <cctype>
#include <map>
#include <mutex>

namespace kav::platform::win32 {
namespace {

struct Ownership {
  HANDLE object = nullptr;
  int shares = 0;
};

std::mutex ownedLock;
// By object name; and the device path of each write handle that holds a share.
std::map<std::string, Ownership>& owned() {
  static auto* boards = new std::map<std::string, Ownership>;  // used until the very end
  return *boards;
}
std::map<HANDLE, std::string>& handlePaths() {
  static auto* paths = new std::map<HANDLE, std::string>;
  return *paths;
}

void releaseLocked(const std::string& devicePath) {
  auto it = owned().find(boardOwnerName(devicePath));
  if (it == owned().end()) return;
  if (--it->second.shares == 0) {
    CloseHandle(it->second.object);
    owned().erase(it);
  }
}

}  // namespace

std::string boardOwnerName(const std::string& devicePath) {
  std::string name = "HALVERN_BOARDOWNER_";
  for (const char c : devicePath) {
    name += c == '\\' ? '#' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

bool acquireBoard(const std::string& devicePath) {
  const std::string name = boardOwnerName(devicePath);
  const std::lock_guard<std::mutex> guard(ownedLock);
  auto it = owned().find(name);
  if (it != owned().end()) {
    ++it->second.shares;
    return true;
  }
  // The object's existence is the ownership: the mutex is never waited for, so which thread
  // made it does not matter.
  HANDLE object = CreateMutexA(nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  if (object == nullptr) return true;  // no name to hold (an odd path): not enforced
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(object);
    return false;
  }
  owned()[name] = Ownership{object, 1};
  return true;
}

void boardHandleOpened(HANDLE file, const std::string& devicePath) {
  const std::lock_guard<std::mutex> guard(ownedLock);
  handlePaths()[file] = devicePath;
}

void releaseBoard(const std::string& devicePath) {
  const std::lock_guard<std::mutex> guard(ownedLock);
  releaseLocked(devicePath);
}

void boardHandleClosing(HANDLE file) {
  const std::lock_guard<std::mutex> guard(ownedLock);
  auto it = handlePaths().find(file);
  if (it == handlePaths().end()) return;
  releaseLocked(it->second);
  handlePaths().erase(it);
}

}  // namespace kav::platform::win32
