// The test doubles themselves: what SetupAPI and hid.dll calls see of the configured devices,
// failures on demand, and report I/O over the device's pipe.
#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "doubles/fake_devices.h"
#include "simhost/pipe_server.h"

namespace {

using kav::test::FakeDevice;

// The process id in the pipe name keeps test programs that run side by side off each other's
// pipes. The serial is widened char by char, which is right for ASCII serials such as "A".
FakeDevice device(const std::string& serial) {
  FakeDevice d;
  d.pipe = "kavrilo-doubles-" + std::to_string(GetCurrentProcessId()) + "-" + serial;
  d.serial = std::wstring(serial.begin(), serial.end());
  return d;
}

// The paths SetupAPI lists, read the way the library reads them; unreadable details give "".
std::vector<std::string> listedPaths() {
  GUID hid;
  HidD_GetHidGuid(&hid);
  HDEVINFO set =
      SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  std::vector<std::string> paths;
  // A failed class query gives this marker instead of an empty list, so that callers can tell it
  // from a set with no devices in it.
  if (set == INVALID_HANDLE_VALUE) return {"<no set>"};
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD member = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, member, &data); ++member) {
    DWORD size = 0;
    // This first call has no buffer and is meant to fail: ERROR_INSUFFICIENT_BUFFER with a size is
    // its success. Any other outcome leaves the path empty.
    const BOOL sized = SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    std::string path;
    if (!sized && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
      std::vector<char> buffer(size);
      auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
      // cbSize is the size of the fixed structure, not of the buffer; the buffer's own length goes
      // in as the call's `size` argument.
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
        path = detail->DevicePath;
    }
    // Pushed even when empty, so that an entry's position still matches the device's place in the
    // configuration.
    paths.push_back(path);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

// Two different failure flags both end as "", and neither ends the enumeration: `d` is still
// listed after them.
TEST(FakeSetupApi, ListsTheConfiguredDevicesInOrderAndSkipsUnreadableDetails) {
  FakeDevice a = device("A"), b = device("B"), c = device("C"), d = device("D");
  b.failures = kav::test::FailDetail;
  c.failures = kav::test::FailDetailSize;
  const long setsBefore = kav::test::fakeSetupApiCounters()->setsCreated;
  kav::test::useFakeDevices({a, b, c, d});
  EXPECT_EQ(listedPaths(), (std::vector<std::string>{a.path(), "", "", d.path()}));
  const auto* counters = kav::test::fakeSetupApiCounters();
  EXPECT_EQ(counters->setsCreated, setsBefore + 1);
  // These are running totals, so equality here means that every set created so far has been
  // destroyed, not just the one above.
  EXPECT_EQ(counters->setsCreated, counters->setsDestroyed);
}

// A null value removes the variable altogether. The list is then empty rather than "<no set>",
// which shows that SetupAPI still handed out a valid set.
TEST(FakeSetupApi, NoConfigurationListsNothingAndAFailingClassQueryGivesNoSet) {
  SetEnvironmentVariableA(kav::test::kFakeDevicesVariable, nullptr);
  EXPECT_TRUE(listedPaths().empty());
  kav::test::useFakeDevices(kav::test::FakeDeviceSet{true, {device("A")}});
  EXPECT_EQ(listedPaths(), std::vector<std::string>{"<no set>"});
}

// Closes its handle at the end of the scope. It must not be copied, as both copies would close the
// same handle; openDevice returns a braced value, which is built in place. CreateFileA reports
// failure as INVALID_HANDLE_VALUE, not null, hence the test against it.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// The default flags open a synchronous handle, enough for the HidD_ queries; a handle meant for
// overlappedIo needs FILE_FLAG_OVERLAPPED. The device's PipeServer must already exist, or there is
// no pipe to open.
Handle openDevice(const FakeDevice& d, DWORD access = GENERIC_READ | GENERIC_WRITE,
                  DWORD flags = 0) {
  return {CreateFileA(d.path().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, flags, nullptr)};
}

// Stops at the first zero or at the end of the buffer, so a buffer without a terminating zero can
// be passed too.
std::wstring textOf(const std::vector<WCHAR>& buffer) {
  std::wstring text;
  for (WCHAR unit : buffer) {
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

// Only `b`, the second device, is opened, and its values are set apart from the defaults, so an
// answer taken from the first entry of the list would fail the checks.
TEST(FakeHid, AnswersWithTheDeviceOfTheHandlesPipe) {
  FakeDevice a = device("A"), b = device("B");
  b.vendorId = 0x845E;
  b.productId = 0x0002;
  b.release = 0x0A0B;
  b.manufacturer = L"Caf\u00E9";
  b.descriptor0 = {0x0407};
  b.inputLength = 9;
  kav::test::useFakeDevices({a, b});
  kav::test::PipeServer server({b.pipe}, nullptr);
  Handle h = openDevice(b);
  ASSERT_NE(h.h, INVALID_HANDLE_VALUE);

  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  ASSERT_TRUE(HidD_GetAttributes(h.h, &attributes));
  EXPECT_EQ(attributes.VendorID, 0x845E);
  EXPECT_EQ(attributes.ProductID, 0x0002);
  EXPECT_EQ(attributes.VersionNumber, 0x0A0B);

  // The calls take their length in bytes: 254 units of two bytes each are 508.
  std::vector<WCHAR> text(254, 0);
  ASSERT_TRUE(HidD_GetManufacturerString(h.h, text.data(), 508));
  EXPECT_EQ(textOf(text), L"Caf\u00E9");
  // Filled with 0xFFFF so that a unit the call did not write can be told from a zero that it did.
  std::vector<WCHAR> languages(254, 0xFFFF);
  ASSERT_TRUE(HidD_GetIndexedString(h.h, 0, languages.data(), 508));
  EXPECT_EQ(languages[0], 0x0407);
  EXPECT_EQ(languages[1], 0xFFFF) << "descriptor 0 is written as configured, no zero added";

  PHIDP_PREPARSED_DATA preparsed = nullptr;
  ASSERT_TRUE(HidD_GetPreparsedData(h.h, &preparsed));
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(preparsed, &caps), 0x00110000);
  EXPECT_EQ(caps.InputReportByteLength, 9);
  EXPECT_EQ(caps.OutputReportByteLength, 65);
  EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
  const auto* counters = kav::test::fakeHidCounters();
  EXPECT_EQ(counters->preparsedHandedOut, counters->preparsedFreed);
  EXPECT_EQ(counters->preparsedBadFrees, 0);
}

TEST(FakeHid, ALongStringFillsTheBufferWithoutATerminatingZero) {
  FakeDevice a = device("A");
  // 300 characters against room for 254 (508 bytes). The buffer has one unit more, a guard that
  // must keep its 0x1234; textOf is given only the first 254 units so that the guard is not read
  // as text.
  a.serial = std::wstring(300, L'7');
  kav::test::useFakeDevices({a});
  kav::test::PipeServer server({a.pipe}, nullptr);
  Handle h = openDevice(a);
  std::vector<WCHAR> text(255, 0x1234);
  ASSERT_TRUE(HidD_GetSerialNumberString(h.h, text.data(), 508));
  EXPECT_EQ(textOf(std::vector<WCHAR>(text.begin(), text.begin() + 254)), std::wstring(254, L'7'));
  EXPECT_EQ(text[254], 0x1234);
}

TEST(FakeHid, FailsEachCallOnDemandAndForAHandleOfNoListedDevice) {
  struct Case {
    std::uint32_t failure;
    const char* call;
  };
  const Case cases[] = {{kav::test::FailAttributes, "attributes"},
                        {kav::test::FailManufacturer, "manufacturer"},
                        {kav::test::FailProduct, "product"},
                        {kav::test::FailSerial, "serial"},
                        {kav::test::FailDescriptor0, "descriptor0"},
                        {kav::test::FailPreparsed, "preparsed"},
                        {0, "unlisted"}};
  FakeDevice a = device("A");
  kav::test::PipeServer server({a.pipe}, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    FakeDevice listed = a;
    listed.failures = c.failure;
    // The server still serves the old name, so the open below succeeds, but the handle's pipe now
    // belongs to no listed device and every query has to fail.
    if (c.failure == 0) listed.pipe += "-other";
    kav::test::useFakeDevices({listed});
    Handle h = openDevice(a);
    ASSERT_NE(h.h, INVALID_HANDLE_VALUE);
    const std::string call = c.call;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    std::vector<WCHAR> text(254, 0xFFFF);
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    const bool all = call == "unlisted";
    // Each check compares "the call failed" with "it should fail", so a row also proves that the
    // calls it does not name still succeed.
    EXPECT_EQ(HidD_GetAttributes(h.h, &attributes) == FALSE, all || call == "attributes");
    EXPECT_EQ(HidD_GetManufacturerString(h.h, text.data(), 508) == FALSE,
              all || call == "manufacturer");
    EXPECT_EQ(HidD_GetProductString(h.h, text.data(), 508) == FALSE, all || call == "product");
    EXPECT_EQ(HidD_GetSerialNumberString(h.h, text.data(), 508) == FALSE, all || call == "serial");
    std::vector<WCHAR> languages(254, 0xFFFF);
    EXPECT_EQ(HidD_GetIndexedString(h.h, 0, languages.data(), 508) == FALSE,
              all || call == "descriptor0");
    if (call == "descriptor0") {
      EXPECT_EQ(languages[0], 0xFFFF) << "a failing read writes nothing";
    }
    const bool gotPreparsed = HidD_GetPreparsedData(h.h, &preparsed) != FALSE;
    EXPECT_EQ(!gotPreparsed, all || call == "preparsed");
    if (gotPreparsed) HidD_FreePreparsedData(preparsed);
  }
}

// One overlapped write or read of a whole report: the bytes moved, or minus the error.
long overlappedIo(HANDLE h, std::uint8_t (&report)[65], bool write) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const BOOL started = write ? WriteFile(h, report, sizeof report, nullptr, &ov)
                             : ReadFile(h, report, sizeof report, nullptr, &ov);
  DWORD moved = 0;
  long result;
  // ERROR_IO_PENDING means that the operation is under way; with any other error nothing was
  // started and there is nothing to wait for.
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    result = -static_cast<long>(GetLastError());
  } else {
    // Waits without a limit, so `ov` and `report` stay valid until the operation is over. The
    // error is taken before CloseHandle, which could change it.
    result = GetOverlappedResult(h, &ov, &moved, TRUE) ? static_cast<long>(moved)
                                                       : -static_cast<long>(GetLastError());
  }
  CloseHandle(ov.hEvent);
  return result;
}

TEST(FakeDevicePipe, CarriesWholeReportsBothWaysAndFailsWritesOnceUnplugged) {
  FakeDevice a = device("A");
  kav::test::useFakeDevices({a});
  std::vector<std::uint8_t> received;
  kav::test::PipeServer server({a.pipe}, [&received](kav::test::PipeServer& s, std::uint64_t,
                                                     const std::uint8_t* data, std::size_t size) {
    // Stored before the reply is sent: the test looks at `received` only after it has read that
    // reply.
    received.assign(data, data + size);
    std::vector<std::uint8_t> reply(data, data + size);
    // Makes the reply differ from the request: 0x77 comes back as 0x88.
    reply[5] ^= 0xFF;
    s.broadcast(reply);
  });
  Handle writer = openDevice(a, GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  Handle reader = openDevice(a, GENERIC_READ, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(writer.h, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
  // Both handles must be sessions before the write, as the reply to a request from `writer` is
  // read on `reader`.
  ASSERT_TRUE(server.waitForSessions(2, 5000));
  EXPECT_TRUE(HidD_SetNumInputBuffers(reader.h, 512));
  EXPECT_EQ(kav::test::fakeHidCounters()->lastNumInputBuffers, 512);

  // In the layout that raw_link.h writes: byte 1 marks the last report, byte 2 is the length 5,
  // bytes 3 and 4 the offset 0, and the message starts at byte 5.
  std::uint8_t report[65] = {0, 1, 5, 0, 0, 0x77, 1, 2, 3, 4};
  EXPECT_EQ(overlappedIo(writer.h, report, true), 65);
  std::uint8_t in[65] = {};
  EXPECT_EQ(overlappedIo(reader.h, in, false), 65);
  EXPECT_EQ(received, std::vector<std::uint8_t>(report, report + 65));
  EXPECT_EQ(in[5], 0x77 ^ 0xFF);
  EXPECT_EQ(in[6], 1);

  server.unplug();
  // Without this wait the write below could still find its session connected.
  ASSERT_TRUE(server.waitForNoSessions(5000));
  EXPECT_EQ(overlappedIo(writer.h, report, true), -static_cast<long>(ERROR_PIPE_NOT_CONNECTED));
  EXPECT_EQ(openDevice(a).h, INVALID_HANDLE_VALUE) << "an unplugged device cannot be opened";
}

// Peeking leaves the reports in the pipe. A failed peek counts as nothing queued, so
// awaitQueuedBytes then runs out of tries and returns false.
DWORD queuedBytes(HANDLE h) {
  DWORD queued = 0;
  return PeekNamedPipe(h, nullptr, 0, nullptr, &queued, nullptr) ? queued : 0;
}

// The server sends on its own thread; nothing but the pipe tells when its reports are queued.
bool awaitQueuedBytes(HANDLE h, DWORD bytes) {
  // 500 tries with 10 ms between them, so it gives up after about 5 s.
  for (int tries = 0; tries < 500; ++tries) {
    if (queuedBytes(h) >= bytes) return true;
    Sleep(10);
  }
  return false;
}

// As hid.dll empties the HID class driver's input queue: the reports waiting on the handle are
// gone, a report sent after the flush is read next.
TEST(FakeHid, FlushQueueDropsTheReportsWaitingOnTheHandle) {
  FakeDevice a = device("A");
  kav::test::useFakeDevices({a});
  kav::test::PipeServer server({a.pipe}, nullptr);
  Handle reader = openDevice(a, GENERIC_READ, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(server.waitForSessions(1, 5000));
  auto report = [](std::uint8_t marker) {
    std::vector<std::uint8_t> r(65, 0);
    r[5] = marker;
    return r;
  };
  for (std::uint8_t stale = 1; stale <= 3; ++stale) server.broadcast(report(stale));
  // All three reports, 195 bytes, must be queued before the flush; one that arrived later would
  // survive it and be read in place of 0x44.
  ASSERT_TRUE(awaitQueuedBytes(reader.h, 3 * 65));
  const long flushes = kav::test::fakeHidCounters()->flushes;
  ASSERT_TRUE(HidD_FlushQueue(reader.h));
  EXPECT_EQ(kav::test::fakeHidCounters()->flushes, flushes + 1);
  EXPECT_EQ(queuedBytes(reader.h), 0u);
  server.broadcast(report(0x44));
  std::uint8_t in[65] = {};
  EXPECT_EQ(overlappedIo(reader.h, in, false), 65);
  EXPECT_EQ(in[5], 0x44);
}

}  // namespace
