// Test double of setupapi.dll: lists the fake devices of fake_devices.h as HID interfaces.
#define _SETUPAPI_
#include <windows.h>
#include <setupapi.h>

#include <atomic>
#include <cstring>
#include <new>

#include "doubles/fake_devices.h"

namespace {

// {4D1E55B2-F16F-11CF-88CB-001111000030}, as HidD_GetHidGuid gives it.
constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A device-information set: the configuration as it was when the set was made.
struct FakeSet {
  // Stored first in each set and compared by setFrom, which turns a handle without this value into
  // a null pointer.
  static constexpr DWORD kMagic = 0x4B415653;  // "KAVS"
  DWORD magic = kMagic;
  kav::test::FakeDeviceSet config;
};

// One pair for the whole DLL, atomic so that calls from several threads are all counted. Created
// minus destroyed is the number of sets still open; refused calls change neither.
struct Counters {
  std::atomic<long> setsCreated{0};
  std::atomic<long> setsDestroyed{0};
};
Counters counters;
// Storage behind the pointer that KavFakeSetupApiCounters returns; each call of it overwrites the
// values.
kav::test::FakeSetupApiCounters snapshot;

// INVALID_HANDLE_VALUE is what a failed SetupDiGetClassDevsA returns and is not null, so it has to
// be ruled out before the magic is read through the pointer.
FakeSet* setFrom(HDEVINFO handle) {
  auto* set = static_cast<FakeSet*>(handle);
  return set != nullptr && handle != INVALID_HANDLE_VALUE && set->magic == FakeSet::kMagic ? set : nullptr;
}

// The size fields that setupapi.dll requires (Win32 reference: cbSize is the size of the
// structure; 5 and 28 bytes for a 32-bit caller, 8 and 32 for a 64-bit one). A record whose
// size field holds anything else is refused with ERROR_INVALID_USER_BUFFER.
#if defined(_WIN64)
constexpr DWORD kDetailDataSize = 8;
constexpr DWORD kInterfaceDataSize = 32;
#else
// The 4-byte cbSize plus one character of DevicePath, unpadded. The interface record is 4 + 16
// (GUID) + 4 + 4 bytes; its last field is pointer-sized, which makes it 32 in a 64-bit build.
constexpr DWORD kDetailDataSize = 5;
constexpr DWORD kInterfaceDataSize = 28;
#endif

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" {

// Loads the configuration afresh for each set, so a later change of the fake devices does not
// reach a set already made. The enumerator and window arguments are ignored. The caller owns the
// handle and gives it back through SetupDiDestroyDeviceInfoList.
__declspec(dllexport) HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
  kav::test::FakeDeviceSet config = kav::test::loadFakeDevices();
  const bool hidInterfaces = classGuid != nullptr && IsEqualGUID(*classGuid, kHidInterfaceClass) &&
                             (flags & DIGCF_DEVICEINTERFACE) != 0;
  if (config.failClassDevs || !hidInterfaces) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* set = new (std::nothrow) FakeSet;
  if (set == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  set->config = std::move(config);
  ++counters.setsCreated;
  return set;
}

__declspec(dllexport) BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID* classGuid,
                                                              DWORD member, PSP_DEVICE_INTERFACE_DATA data) {
  FakeSet* set = setFrom(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (data == nullptr || data->cbSize != kInterfaceDataSize) return fail(ERROR_INVALID_USER_BUFFER);
  // With two devices, members 0 and 1 succeed and member 2 ends the caller's loop here; another
  // interface class looks like an empty list.
  if (classGuid == nullptr || !IsEqualGUID(*classGuid, kHidInterfaceClass) || member >= set->config.devices.size()) {
    return fail(ERROR_NO_MORE_ITEMS);
  }
  data->InterfaceClassGuid = kHidInterfaceClass;
  data->Flags = SPINT_ACTIVE;
  // Counted from 1, so that 0 can mean a record that no enumeration has filled in.
  data->Reserved = member + 1;  // which device the detail query is about
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                                                   PDWORD requiredSize, PSP_DEVINFO_DATA) {
  FakeSet* set = setFrom(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (data == nullptr || data->Reserved == 0 || data->Reserved > set->config.devices.size()) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const kav::test::FakeDevice& device = set->config.devices[data->Reserved - 1];
  const std::string path = device.path();
  // Counted from the offset of DevicePath (4), not from the padded structure size: a path of 20
  // characters needs 4 + 20 + 1 = 25 bytes on either width.
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  // The size query: it returns FALSE even when it works, and the caller tells success by
  // ERROR_INSUFFICIENT_BUFFER. FailDetailSize replaces that error only; the size is still stored.
  if (detail == nullptr) {
    if (requiredSize != nullptr) *requiredSize = needed;
    return fail((device.failures & kav::test::FailDetailSize) != 0 ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
  }
  if (detail->cbSize != kDetailDataSize) return fail(ERROR_INVALID_USER_BUFFER);
  if (size < needed) {
    if (requiredSize != nullptr) *requiredSize = needed;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Tested after the size checks, so a device with only this failure still answers the size query
  // and fails when the path itself is fetched.
  if ((device.failures & kav::test::FailDetail) != 0) return fail(ERROR_NOT_FOUND);
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  if (requiredSize != nullptr) *requiredSize = needed;
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  FakeSet* set = setFrom(handle);
  if (set == nullptr) return fail(ERROR_INVALID_HANDLE);
  set->magic = 0;
  delete set;
  ++counters.setsDestroyed;
  return TRUE;
}

__declspec(dllexport) const kav::test::FakeSetupApiCounters* WINAPI KavFakeSetupApiCounters() {
  snapshot = {counters.setsCreated.load(), counters.setsDestroyed.load()};
  return &snapshot;
}

}  // extern "C"
