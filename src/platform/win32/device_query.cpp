// Finding HID interfaces and reading what a device tells about itself: SetupAPI for the
// interface paths, CreateFileA for the two-step opens, hid.dll for attributes, strings and
// capabilities, and WideCharToMultiByte for the device's UTF-16 texts. Simulated boards
// (simulated_source.h) follow the HID devices in the list and answer the same questions from
// their announcements.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/board_owner.h"
#include "platform/win32/handle_cast.h"
#include "platform/win32/simulated_boards.h"
#include "platform/win32/simulated_source.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_platform.h"

namespace kav::platform::win32 {
namespace {

// The size fields SetupAPI checks: sizeof of the record as Windows lays it out for the caller's
// width. The detail record is a DWORD and one character, packed to 5 bytes on 32-bit Windows and
// padded to 8 on 64-bit Windows; the interface data record holds a ULONG_PTR last, 28 and 32.
#if defined(_WIN64)
constexpr DWORD kDetailFixedSize = 8;
constexpr DWORD kInterfaceDataSize = 32;
#else
constexpr DWORD kDetailFixedSize = 5;
constexpr DWORD kInterfaceDataSize = 28;
#endif
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == kDetailFixedSize, "detail record size");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == kInterfaceDataSize, "interface data record size");
constexpr ULONG kHidStringBytes = kHidStringChars * sizeof(char16_t);  // 508
constexpr ULONG kAttributesSize = 12;                                  // sizeof(HIDD_ATTRIBUTES)

// The path of the interface, or nothing if its detail record cannot be read.
bool interfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, std::string& path) {
  DWORD required = 0;
  const BOOL sized = SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
  if (sized || required == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  // A DWORD-aligned, zero-filled buffer of `required` bytes, and never smaller than the record's
  // fixed part, whatever size the system named.
  constexpr std::size_t kPathAt = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const std::size_t bytes =
      std::max<std::size_t>(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  std::vector<DWORD> buffer((bytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
  detail->cbSize = kDetailFixedSize;
  if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr)) {
    return false;
  }
  // The path fills the rest of the record; it is terminated within `required` bytes unless
  // the system misbehaves, so look for the terminator only there.
  const char* text = detail->DevicePath;
  const std::size_t room = required > kPathAt ? required - kPathAt : 0;
  path.assign(text, strnlen(text, room));
  return true;
}

HANDLE openTwice(const std::string& path, DWORD firstAccess, DWORD flags) {
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileA(path.c_str(), firstAccess, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    h = CreateFileA(path.c_str(), 0, share, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  return h;
}

// The simulated boards, after the HID devices: their pipes.
void appendSimulatedBoards(std::vector<std::string>& paths) {
  for (AnnouncedBoard& board : announcedBoards()) paths.push_back(std::move(board.path));
}

}  // namespace

std::vector<std::string> Win32Platform::hidDevicePaths() {
  std::vector<std::string> paths;
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  HDEVINFO set =
      SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    appendSimulatedBoards(paths);
    return paths;
  }
  try {
    for (DWORD member = 0;; ++member) {
      SP_DEVICE_INTERFACE_DATA data{};
      data.cbSize = kInterfaceDataSize;
      if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, member, &data)) break;
      std::string path;
      if (interfacePath(set, data, path)) paths.push_back(std::move(path));
    }
  } catch (...) {
    SetupDiDestroyDeviceInfoList(set);
    throw;
  }
  SetupDiDestroyDeviceInfoList(set);
  appendSimulatedBoards(paths);
  return paths;
}

FileHandle Win32Platform::openForQuery(const std::string& path) {
  if (isSimulatedBoardPath(path))
    return toOpaque<FileHandle>(openSimulatedBoard(path, GENERIC_READ | GENERIC_WRITE, 0));
  return toOpaque<FileHandle>(openTwice(path, GENERIC_READ | GENERIC_WRITE, 0));
}

FileHandle Win32Platform::openOverlapped(const std::string& path, Access access) {
  // A simulated board's pipe is opened with the access asked for only: a handle without access
  // would answer no query of a pipe.
  const bool simulated = isSimulatedBoardPath(path);
  const auto open = [&path, simulated](DWORD firstAccess) {
    return simulated ? openSimulatedBoard(path, firstAccess, FILE_FLAG_OVERLAPPED)
                     : openTwice(path, firstAccess, FILE_FLAG_OVERLAPPED);
  };
  if (access == Access::Read) return toOpaque<FileHandle>(open(GENERIC_READ));
  // The write handle owns the board (board_owner.h): refused while another process has it.
  if (!acquireBoard(path)) return FileHandle::None;
  HANDLE h = open(GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) {
    releaseBoard(path);
  } else {
    try {
      boardHandleOpened(h, path);
    } catch (...) {  // a share that could not be tied to its handle would never be given back
      releaseBoard(path);
      CloseHandle(h);
      throw;
    }
  }
  return toOpaque<FileHandle>(h);
}

void Win32Platform::closeFile(FileHandle file) {
  boardHandleClosing(toHandle(file));
  simulatedHandleClosing(toHandle(file));
  CloseHandle(toHandle(file));
}

bool Win32Platform::hidAttributes(FileHandle file, HidAttributes& attributes) {
  if (isSimulatedHandle(toHandle(file))) return simulatedAttributes(toHandle(file), attributes);
  HIDD_ATTRIBUTES record{};
  record.Size = kAttributesSize;
  if (!HidD_GetAttributes(toHandle(file), &record)) return false;
  attributes.vendorId = record.VendorID;
  attributes.productId = record.ProductID;
  attributes.versionNumber = record.VersionNumber;
  return true;
}

bool Win32Platform::hidString(FileHandle file, HidStringKind kind, HidString& text) {
  HANDLE h = toHandle(file);
  if (isSimulatedHandle(h)) return simulatedString(h, kind, text);
  switch (kind) {
    case HidStringKind::Manufacturer:
      return HidD_GetManufacturerString(h, text.data(), kHidStringBytes) != FALSE;
    case HidStringKind::Product:
      return HidD_GetProductString(h, text.data(), kHidStringBytes) != FALSE;
    case HidStringKind::SerialNumber:
      return HidD_GetSerialNumberString(h, text.data(), kHidStringBytes) != FALSE;
  }
  return false;
}

bool Win32Platform::hidIndexedString(FileHandle file, std::uint32_t index, HidString& text) {
  if (isSimulatedHandle(toHandle(file))) return simulatedIndexedString(toHandle(file), index, text);
  return HidD_GetIndexedString(toHandle(file), index, text.data(), kHidStringBytes) != FALSE;
}

bool Win32Platform::hidCaps(FileHandle file, HidCaps& caps) {
  static_assert(sizeof(HIDP_CAPS) == sizeof(HidCaps), "HidCaps mirrors HIDP_CAPS");
  if (isSimulatedHandle(toHandle(file))) return simulatedCaps(toHandle(file), caps);
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  // Without preparsed data there is nothing to ask or to free (a device gone mid-scan).
  if (!HidD_GetPreparsedData(toHandle(file), &preparsed)) return false;
  HIDP_CAPS record;
  std::memcpy(&record, static_cast<const void*>(&caps), sizeof(record));
  HidP_GetCaps(preparsed, &record);
  HidD_FreePreparsedData(preparsed);
  std::memcpy(static_cast<void*>(&caps), &record, sizeof(record));
  return true;
}

std::string Win32Platform::narrowText(const char16_t* text, std::size_t length) {
  std::string narrow;
  if (length == 0) return narrow;
  const int units = length > INT_MAX ? INT_MAX : static_cast<int>(length);
  const auto* wide = reinterpret_cast<const wchar_t*>(text);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return narrow;
  narrow.resize(static_cast<std::size_t>(bytes));
  const int written =
      WideCharToMultiByte(CP_ACP, 0, wide, units, narrow.data(), bytes, nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return narrow;
}

}  // namespace kav::platform::win32
