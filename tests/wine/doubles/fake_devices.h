// The fake HID devices that our test doubles of hid.dll and setupapi.dll present, and the small
// text file through which a test program configures them.
//
// Use (a program registered with kavrilo_wine_test(... DOUBLES)):
//
//   kav::test::FakeDevice board;                        // the controller's identifiers, 65-byte reports
//   board.pipe = "kavrilo-sim-T1";                    // its path is \\.\pipe\kavrilo-sim-T1
//   board.serial = L"T1";
//   kav::test::FakeDevice mouse = board;
//   mouse.vendorId = 0x845E; mouse.pipe = "kavrilo-sim-M";
//   kav::test::useFakeDevices({board, mouse});          // writes the file, sets KAVRILO_FAKE_DEVICES
//   ... serve the pipes (simhost/pipe_server.h), then enumdevices() through Kavrilo.dll ...
//
// How the doubles behave:
//   - setupapi.dll reads the file named by KAVRILO_FAKE_DEVICES at every SetupDiGetClassDevsA and
//     lists its devices, in file order, as HID interfaces whose detail path is \\.\pipe\<pipe>.
//     No variable or no file: no devices. `failClassDevs` makes SetupDiGetClassDevsA fail.
//   - A path opens with the real CreateFileA onto the named pipe, so a device whose pipe has no
//     server cannot be opened, and one whose server refuses an access (simhost's PipeServer
//     options) cannot be opened with it. Report I/O runs through Wine's own pipe calls.
//   - hid.dll maps a handle back to its device by the pipe's name
//     (GetFileInformationByHandleEx(FileNameInfo)), reading the file again at each call, and
//     answers from the device's fields; a handle of no listed device fails every call.
//   - Strings are written like hid.dll does: as many UTF-16 units as fit the buffer, then a zero
//     if there is room. `descriptor0` units are written as they stand for string index 0.
//   - HidD_FlushQueue drops the input reports waiting in the handle's pipe, as hid.dll empties
//     the device's input queue. With KAVRILO_FAKE_FLUSH=cheap in the environment it skips the
//     look-up of the device (a read of the file), so that it costs about what the real call does;
//     with KAVRILO_FAKE_FLUSH=none it does nothing (for benchmarks only).
//   - Failures on demand: the Fail* bits of `failures`.
//   - Counters (fakeHidCounters(), fakeSetupApiCounters()) show what the library asked for and
//     whether it gave back every preparsed-data block and device-information set.
//
// File format (written by writeFakeDevices; one key=value per line, '#' comments): an optional
// global `classdevs=fail`, then per device a line `[device]` and its keys: pipe, vendor, product,
// release, manufacturer, product_name, serial, descriptor0 (hex units separated by spaces, or
// `none` for no units), input_length, output_length, feature_length, usage_page, usage, fail (a
// comma list of detail_size, detail, attributes, manufacturer, product, serial, descriptor0,
// preparsed). Numbers are decimal or 0x-prefixed hex. Texts escape '\' as "\\" and every unit
// outside printable ASCII as \uXXXX.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "kavrilo.h"

namespace kav::test {

enum FakeFailure : std::uint32_t {
  FailDetailSize = 1u << 0,    // the detail-size query does not answer ERROR_INSUFFICIENT_BUFFER
  FailDetail = 1u << 1,        // the detail record cannot be read
  FailAttributes = 1u << 2,    // HidD_GetAttributes fails
  FailManufacturer = 1u << 3,  // the string getters fail
  FailProduct = 1u << 4,
  FailSerial = 1u << 5,
  FailDescriptor0 = 1u << 6,  // HidD_GetIndexedString(0) fails and writes nothing
  FailPreparsed = 1u << 7,    // HidD_GetPreparsedData fails
};

struct FakeDevice {
  std::string pipe = "kavrilo-sim-SIM0001";
  std::uint16_t vendorId = KAVRILO_USB_VENDOR_ID;
  std::uint16_t productId = KAVRILO_USB_PRODUCT_ID;
  std::uint16_t release = 0x0102;
  std::wstring manufacturer = L"Kavrilo";
  std::wstring product = L"Kavrilo simulated stepper controller";
  std::wstring serial = L"SIM0001";
  std::vector<std::uint16_t> descriptor0 = {0x0409, 0x0000};
  std::uint16_t inputLength = 65;
  std::uint16_t outputLength = 65;
  std::uint16_t featureLength = 0;
  std::uint16_t usagePage = 0xFF00;
  std::uint16_t usage = 0x0001;
  std::uint32_t failures = 0;

  std::string path() const { return "\\\\.\\pipe\\" + pipe; }
};

struct FakeDeviceSet {
  bool failClassDevs = false;
  std::vector<FakeDevice> devices;
};

// What the library did with the doubles, since the process started.
struct FakeHidCounters {
  long preparsedHandedOut;   // HidD_GetPreparsedData successes
  long preparsedFreed;       // HidD_FreePreparsedData of a block we handed out
  long preparsedBadFrees;    // HidD_FreePreparsedData of anything else
  long lastNumInputBuffers;  // the last HidD_SetNumInputBuffers count (0: never called)
  long flushes;              // HidD_FlushQueue successes
};
struct FakeSetupApiCounters {
  long setsCreated;    // SetupDiGetClassDevsA successes
  long setsDestroyed;  // SetupDiDestroyDeviceInfoList of a set we made
};

inline constexpr const char* kFakeDevicesVariable = "KAVRILO_FAKE_DEVICES";

namespace fakedetail {

struct FailureName {
  FakeFailure bit;
  const char* name;
};
inline constexpr FailureName kFailureNames[] = {
    {FailDetailSize, "detail_size"},  {FailDetail, "detail"},
    {FailAttributes, "attributes"},   {FailManufacturer, "manufacturer"},
    {FailProduct, "product"},         {FailSerial, "serial"},
    {FailDescriptor0, "descriptor0"}, {FailPreparsed, "preparsed"},
};

inline std::string escape(const std::wstring& text) {
  std::string out;
  for (wchar_t unit : text) {
    if (unit == L'\\') {
      out += "\\\\";
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(unit) & 0xFFFFu);
      out += code;
    }
  }
  return out;
}

inline std::wstring unescape(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += L'\\';
      ++i;
    } else if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
      out += static_cast<wchar_t>(std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
      i += 5;
    } else {
      out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
  }
  return out;
}

inline std::uint16_t number16(const std::string& text) {
  return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 0));
}

inline std::uint32_t failuresFrom(const std::string& list) {
  std::uint32_t bits = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    for (const auto& entry : kFailureNames) {
      if (name == entry.name) bits |= entry.bit;
    }
    start = end + 1;
  }
  return bits;
}

inline void setField(FakeDevice& device, const std::string& key, const std::string& value) {
  if (key == "pipe")
    device.pipe = value;
  else if (key == "vendor")
    device.vendorId = number16(value);
  else if (key == "product")
    device.productId = number16(value);
  else if (key == "release")
    device.release = number16(value);
  else if (key == "manufacturer")
    device.manufacturer = unescape(value);
  else if (key == "product_name")
    device.product = unescape(value);
  else if (key == "serial")
    device.serial = unescape(value);
  else if (key == "input_length")
    device.inputLength = number16(value);
  else if (key == "output_length")
    device.outputLength = number16(value);
  else if (key == "feature_length")
    device.featureLength = number16(value);
  else if (key == "usage_page")
    device.usagePage = number16(value);
  else if (key == "usage")
    device.usage = number16(value);
  else if (key == "fail")
    device.failures = failuresFrom(value);
  else if (key == "descriptor0") {
    device.descriptor0.clear();
    if (value == "none") return;
    std::size_t at = 0;
    while (at < value.size()) {
      std::size_t used = 0;
      const std::string rest = value.substr(at);
      const unsigned long unit = std::stoul(rest, &used, 16);
      device.descriptor0.push_back(static_cast<std::uint16_t>(unit));
      at += used;
      while (at < value.size() && value[at] == ' ') ++at;
    }
  }
}

}  // namespace fakedetail

inline std::string formatFakeDevices(const FakeDeviceSet& set) {
  std::string text = "# fake HID devices for the hid.dll and setupapi.dll test doubles\n";
  if (set.failClassDevs) text += "classdevs=fail\n";
  auto line = [&text](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  };
  for (const FakeDevice& d : set.devices) {
    text += "[device]\n";
    line("pipe", d.pipe);
    line("vendor", std::to_string(d.vendorId));
    line("product", std::to_string(d.productId));
    line("release", std::to_string(d.release));
    line("manufacturer", fakedetail::escape(d.manufacturer));
    line("product_name", fakedetail::escape(d.product));
    line("serial", fakedetail::escape(d.serial));
    std::string units;
    for (std::uint16_t unit : d.descriptor0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%s%04X", units.empty() ? "" : " ", unit);
      units += hex;
    }
    line("descriptor0", units.empty() ? "none" : units);
    line("input_length", std::to_string(d.inputLength));
    line("output_length", std::to_string(d.outputLength));
    line("feature_length", std::to_string(d.featureLength));
    line("usage_page", std::to_string(d.usagePage));
    line("usage", std::to_string(d.usage));
    std::string fails;
    for (const auto& entry : fakedetail::kFailureNames) {
      if ((d.failures & entry.bit) != 0)
        fails += (fails.empty() ? "" : ",") + std::string(entry.name);
    }
    line("fail", fails);
  }
  return text;
}

inline FakeDeviceSet parseFakeDevices(const std::string& text) {
  FakeDeviceSet set;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line == "[device]") {
      set.devices.emplace_back();
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (set.devices.empty()) {
      if (key == "classdevs") set.failClassDevs = value == "fail";
    } else {
      fakedetail::setField(set.devices.back(), key, value);
    }
  }
  return set;
}

// The devices of the file named by KAVRILO_FAKE_DEVICES (none when unset or unreadable).
inline FakeDeviceSet loadFakeDevices() {
  char path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(kFakeDevicesVariable, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return {};
  std::string text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return parseFakeDevices(text);
}

// Writes `set` to `path` and names it in KAVRILO_FAKE_DEVICES for this process and the children
// it starts afterwards. The default path is unique per process, in the working directory.
inline std::string useFakeDevices(const FakeDeviceSet& set, std::string path = {}) {
  if (path.empty()) path = "fake-devices-" + std::to_string(GetCurrentProcessId()) + ".txt";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  const std::string text = formatFakeDevices(set);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
  SetEnvironmentVariableA(kFakeDevicesVariable, path.c_str());
  return path;
}
inline std::string useFakeDevices(const std::vector<FakeDevice>& devices) {
  return useFakeDevices(FakeDeviceSet{false, devices});
}

// The doubles' counters; null when the double is not the loaded hid.dll / setupapi.dll.
template <class Counters>
const Counters* fakeCounters(const char* dll, const char* getter) {
  HMODULE module = GetModuleHandleA(dll);
  FARPROC get = module != nullptr ? GetProcAddress(module, getter) : nullptr;
  using Get = const Counters*(WINAPI*)();
  return get != nullptr ? reinterpret_cast<Get>(reinterpret_cast<void (*)()>(get))() : nullptr;
}
inline const FakeHidCounters* fakeHidCounters() {
  return fakeCounters<FakeHidCounters>("hid.dll", "KavFakeHidCounters");
}
inline const FakeSetupApiCounters* fakeSetupApiCounters() {
  return fakeCounters<FakeSetupApiCounters>("setupapi.dll", "KavFakeSetupApiCounters");
}

}  // namespace kav::test
