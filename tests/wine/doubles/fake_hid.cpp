// Test double of hid.dll: answers for the fake devices of fake_devices.h, found by the name of the
// pipe that a handle is open on.
#include <windows.h>

extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "doubles/fake_devices.h"

namespace {

constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr NTSTATUS kHidpStatusSuccess = 0x00110000;
constexpr NTSTATUS kHidpStatusInvalidPreparsedData = static_cast<NTSTATUS>(0xC0110001);

struct FakePreparsed {
  static constexpr DWORD kMagic = 0x4B415650;  // "KAVP"
  DWORD magic = kMagic;
  HIDP_CAPS caps{};
};

struct Counters {
  std::atomic<long> preparsedHandedOut{0};
  std::atomic<long> preparsedFreed{0};
  std::atomic<long> preparsedBadFrees{0};
  std::atomic<long> lastNumInputBuffers{0};
  std::atomic<long> flushes{0};
};
Counters counters;
kav::test::FakeHidCounters snapshot;

// The pipe a handle is open on: "\kavrilo-sim-X" for \\.\pipe\kavrilo-sim-X.
std::optional<std::wstring> pipeNameOf(HANDLE handle) {
  alignas(FILE_NAME_INFO) unsigned char buffer[sizeof(FILE_NAME_INFO) + 2 * MAX_PATH];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return std::nullopt;
  return std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR));
}

std::optional<kav::test::FakeDevice> deviceOf(HANDLE handle) {
  const std::optional<std::wstring> name = pipeNameOf(handle);
  if (!name) return std::nullopt;
  for (kav::test::FakeDevice& device : kav::test::loadFakeDevices().devices) {
    const std::wstring expected = L"\\" + std::wstring(device.pipe.begin(), device.pipe.end());
    if (*name == expected) return std::move(device);
  }
  return std::nullopt;
}

BOOLEAN fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Writes `units` as hid.dll does: what fits, then a zero if there is room.
BOOLEAN writeUnits(const std::wstring& units, PVOID buffer, ULONG bytes) {
  auto* out = static_cast<WCHAR*>(buffer);
  const std::size_t room = bytes / sizeof(WCHAR);
  const std::size_t count = std::min(room, units.size());
  std::memcpy(out, units.data(), count * sizeof(WCHAR));
  if (count < room) out[count] = 0;
  return TRUE;
}

BOOLEAN deviceString(HANDLE handle, std::uint32_t failure,
                     std::wstring kav::test::FakeDevice::*field, PVOID buffer, ULONG bytes) {
  const std::optional<kav::test::FakeDevice> device = deviceOf(handle);
  if (!device) return fail(ERROR_INVALID_HANDLE);
  if ((device->failures & failure) != 0) return fail(ERROR_GEN_FAILURE);
  return writeUnits((*device).*field, buffer, bytes);
}

// Empties the handle's input queue as the WDK reference describes HidD_FlushQueue: it deletes
// the input reports pending in the collection's queue. Here every report waiting in the pipe is
// read and dropped. A read already waiting for a report is not one of them (a report arriving
// then completes it), and a report taken by such a read in the meantime leaves our read waiting,
// which is cancelled.
void discardQueuedReports(HANDLE handle) {
  constexpr int kMostReports = 4096;  // more than any input queue holds
  std::uint8_t report[4096];
  for (int i = 0; i < kMostReports; ++i) {
    DWORD queued = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &queued, nullptr) || queued == 0) return;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return;
    DWORD bytes = 0;
    BOOL taken = ReadFile(handle, report, sizeof report, nullptr, &overlapped);
    if (!taken && GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(overlapped.hEvent, 0) != WAIT_OBJECT_0)
        CancelIoEx(handle, &overlapped);
      taken = GetOverlappedResult(handle, &overlapped, &bytes, TRUE);
    }
    CloseHandle(overlapped.hEvent);
    if (!taken) return;  // cancelled, or the pipe is gone
  }
}

// How the flush works, from KAVRILO_FAKE_FLUSH in the environment (for benchmarks; unset, the
// flush looks its device up in the device file, as every other call does):
//   cheap  any pipe's handle will do, without the look-up: the flush then costs about one call,
//          as the real one's single request to the driver;
//   none   the flush drops nothing and asks nothing: what an exchange costs beyond its flush.
enum class FlushMode { Faithful, Cheap, None };

FlushMode flushMode() {
  char value[8];
  const DWORD length = GetEnvironmentVariableA("KAVRILO_FAKE_FLUSH", value, sizeof value);
  if (length == 5 && std::strcmp(value, "cheap") == 0) return FlushMode::Cheap;
  if (length == 4 && std::strcmp(value, "none") == 0) return FlushMode::None;
  return FlushMode::Faithful;
}

}  // namespace

extern "C" {

__declspec(dllexport) void WINAPI HidD_GetHidGuid(LPGUID guid) { *guid = kHidInterfaceClass; }

__declspec(dllexport) BOOLEAN WINAPI
    HidD_GetAttributes(HANDLE handle, PHIDD_ATTRIBUTES attributes) {
  const std::optional<kav::test::FakeDevice> device = deviceOf(handle);
  if (!device) return fail(ERROR_INVALID_HANDLE);
  if ((device->failures & kav::test::FailAttributes) != 0) return fail(ERROR_GEN_FAILURE);
  attributes->Size = sizeof(HIDD_ATTRIBUTES);
  attributes->VendorID = device->vendorId;
  attributes->ProductID = device->productId;
  attributes->VersionNumber = device->release;
  return TRUE;
}

__declspec(dllexport) BOOLEAN WINAPI
    HidD_GetManufacturerString(HANDLE handle, PVOID buffer, ULONG bytes) {
  return deviceString(handle, kav::test::FailManufacturer, &kav::test::FakeDevice::manufacturer,
                      buffer, bytes);
}
__declspec(dllexport) BOOLEAN WINAPI
    HidD_GetProductString(HANDLE handle, PVOID buffer, ULONG bytes) {
  return deviceString(handle, kav::test::FailProduct, &kav::test::FakeDevice::product, buffer,
                      bytes);
}
__declspec(dllexport) BOOLEAN WINAPI
    HidD_GetSerialNumberString(HANDLE handle, PVOID buffer, ULONG bytes) {
  return deviceString(handle, kav::test::FailSerial, &kav::test::FakeDevice::serial, buffer, bytes);
}

// String index 0 is the language-identifier descriptor: its units as configured, no zero added.
// Other indices name no string of the fake devices.
__declspec(dllexport) BOOLEAN WINAPI
    HidD_GetIndexedString(HANDLE handle, ULONG index, PVOID buffer, ULONG bytes) {
  const std::optional<kav::test::FakeDevice> device = deviceOf(handle);
  if (!device) return fail(ERROR_INVALID_HANDLE);
  if (index != 0 || (device->failures & kav::test::FailDescriptor0) != 0)
    return fail(ERROR_GEN_FAILURE);
  const std::size_t count =
      std::min<std::size_t>(bytes / sizeof(WCHAR), device->descriptor0.size());
  std::memcpy(buffer, device->descriptor0.data(), count * sizeof(WCHAR));
  return TRUE;
}

__declspec(dllexport) BOOLEAN WINAPI
    HidD_GetPreparsedData(HANDLE handle, PHIDP_PREPARSED_DATA* preparsed) {
  const std::optional<kav::test::FakeDevice> device = deviceOf(handle);
  if (!device) return fail(ERROR_INVALID_HANDLE);
  if ((device->failures & kav::test::FailPreparsed) != 0) return fail(ERROR_GEN_FAILURE);
  auto* block = new (std::nothrow) FakePreparsed;
  if (block == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  block->caps.Usage = device->usage;
  block->caps.UsagePage = device->usagePage;
  block->caps.InputReportByteLength = device->inputLength;
  block->caps.OutputReportByteLength = device->outputLength;
  block->caps.FeatureReportByteLength = device->featureLength;
  *preparsed = reinterpret_cast<PHIDP_PREPARSED_DATA>(block);
  ++counters.preparsedHandedOut;
  return TRUE;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed) {
  auto* block = reinterpret_cast<FakePreparsed*>(preparsed);
  if (block == nullptr || block->magic != FakePreparsed::kMagic) {
    ++counters.preparsedBadFrees;
    return fail(ERROR_INVALID_PARAMETER);
  }
  block->magic = 0;
  delete block;
  ++counters.preparsedFreed;
  return TRUE;
}

__declspec(dllexport) NTSTATUS WINAPI
    HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS caps) {
  const auto* block = reinterpret_cast<const FakePreparsed*>(preparsed);
  if (block == nullptr || block->magic != FakePreparsed::kMagic)
    return kHidpStatusInvalidPreparsedData;
  *caps = block->caps;
  return kHidpStatusSuccess;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_SetNumInputBuffers(HANDLE handle, ULONG count) {
  if (!deviceOf(handle)) return fail(ERROR_INVALID_HANDLE);
  counters.lastNumInputBuffers = static_cast<long>(count);
  return TRUE;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_FlushQueue(HANDLE handle) {
  const FlushMode mode = flushMode();
  if (mode == FlushMode::None) {
    // nothing asked, nothing dropped
  } else if (mode == FlushMode::Cheap) {
    DWORD queued = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &queued, nullptr))
      return fail(ERROR_INVALID_HANDLE);
    if (queued != 0) discardQueuedReports(handle);
  } else if (deviceOf(handle)) {
    discardQueuedReports(handle);
  } else {
    return fail(ERROR_INVALID_HANDLE);
  }
  ++counters.flushes;
  return TRUE;
}

__declspec(dllexport) const kav::test::FakeHidCounters* WINAPI KavFakeHidCounters() {
  snapshot = {counters.preparsedHandedOut.load(), counters.preparsedFreed.load(),
              counters.preparsedBadFrees.load(), counters.lastNumInputBuffers.load(),
              counters.flushes.load()};
  return &snapshot;
}

}  // extern "C"
