#include "platform/win32/simulated_source.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/board_facts.h"
#include "platform/win32/pipe_owner.h"
#include "platform/win32/simulated_boards.h"

namespace kav::platform::win32 {
namespace {

constexpr std::uint16_t kOutputReportLength = 65;
// How long an open waits for a free instance of a board's pipe that is busy.
constexpr DWORD kBusyPipeWaitMs = 200;

std::mutex handlesLock;
// The facts of every open handle of a simulated board.
std::map<HANDLE, SimInfo>& simulatedHandles() {
  static auto* handles = new std::map<HANDLE, SimInfo>;  // used until the very end
  return *handles;
}

std::optional<SimInfo> factsOf(HANDLE file) {
  const std::lock_guard<std::mutex> guard(handlesLock);
  auto it = simulatedHandles().find(file);
  if (it == simulatedHandles().end()) return std::nullopt;
  return it->second;
}

HANDLE openPipe(const std::string& path, DWORD access, DWORD flags) {
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // SECURITY_IDENTIFICATION: the server may learn who opens, but never act as this user.
  flags |= SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
  HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY &&
      WaitNamedPipeA(path.c_str(), kBusyPipeWaitMs))
    h = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  return h;
}

}  // namespace

HANDLE openSimulatedBoard(const std::string& path, DWORD access, DWORD flags) {
  std::optional<SimInfo> facts = announcedFacts(path);
  if (!facts) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = openPipe(path, access, flags);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (!ownedByThisUser(h)) {
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  try {
    const std::lock_guard<std::mutex> guard(handlesLock);
    simulatedHandles()[h] = std::move(*facts);
  } catch (...) {
    CloseHandle(h);
    throw;
  }
  return h;
}

bool isSimulatedHandle(HANDLE file) {
  const std::lock_guard<std::mutex> guard(handlesLock);
  return simulatedHandles().count(file) != 0;
}

void simulatedHandleClosing(HANDLE file) noexcept {
  const std::lock_guard<std::mutex> guard(handlesLock);
  simulatedHandles().erase(file);
}

bool simulatedAttributes(HANDLE file, HidAttributes& attributes) {
  const auto facts = factsOf(file);
  return facts && infoAttributes(*facts, attributes);
}

// As hid.dll writes a string: as many UTF-16 units as fit the buffer, then a 0 if there is room.
bool simulatedString(HANDLE file, HidStringKind kind, HidString& text) {
  const auto facts = factsOf(file);
  if (!facts) return false;
  const std::string* value = facts->find(infoStringKey(kind));
  if (value == nullptr) return false;
  if (value->empty()) {
    text[0] = 0;
    return true;
  }
  auto* wide = reinterpret_cast<wchar_t*>(text.data());
  const int units = MultiByteToWideChar(CP_UTF8, 0, value->data(), static_cast<int>(value->size()),
                                        wide, static_cast<int>(text.size()));
  if (units <= 0) return false;
  if (static_cast<std::size_t>(units) < text.size()) text[static_cast<std::size_t>(units)] = 0;
  return true;
}

bool simulatedIndexedString(HANDLE file, std::uint32_t index, HidString& text) {
  const auto facts = factsOf(file);
  return facts && index == 0 && infoLanguageIds(*facts, text);
}

bool simulatedCaps(HANDLE file, HidCaps& caps) {
  const auto facts = factsOf(file);
  if (!facts) return false;
  caps.inputReportByteLength = infoNumber(*facts, "input_report_length");
  caps.outputReportByteLength = kOutputReportLength;
  return true;
}

// A read already waiting for a report is not among the dropped ones (a report arriving then
// completes it); a report that such a read takes meanwhile leaves ours waiting, and it is
// cancelled.
bool flushSimulatedInput(HANDLE file) {
  constexpr int kMostReports = 4096;  // more than any input queue holds
  std::uint8_t report[kOutputReportLength];
  for (int i = 0; i < kMostReports; ++i) {
    DWORD queued = 0;
    if (!PeekNamedPipe(file, nullptr, 0, nullptr, &queued, nullptr)) return false;
    if (queued == 0) return true;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return false;
    DWORD bytes = 0;
    BOOL taken = ReadFile(file, report, sizeof report, nullptr, &overlapped);
    if (!taken && GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(overlapped.hEvent, 0) != WAIT_OBJECT_0) CancelIoEx(file, &overlapped);
      taken = GetOverlappedResult(file, &overlapped, &bytes, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    if (!taken)
      return GetLastError() == ERROR_OPERATION_ABORTED || GetLastError() == ERROR_MORE_DATA;
  }
  return true;
}

}  // namespace kav::platform::win32
