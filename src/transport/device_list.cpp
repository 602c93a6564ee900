#include "transport/device_list.h"

#include "kavrilo.h"
#include "base/process_state.h"
#include "transport/owned_handle.h"
#include "transport/serial_number.h"
#include "transport/version_text.h"

namespace kav::transport {
namespace {

TDeviceList& theList() noexcept {
  static ProcessState<TDeviceList> state;
  return state.get();
}

std::string readText(platform::Platform& os, const platform::HidString& text) {
  return os.narrowText(text.data(), textLength(text));
}

std::string readString(platform::Platform& os, platform::FileHandle file,
                       platform::HidStringKind kind) {
  platform::HidString text{};
  // A text that cannot be read becomes empty; the board is listed all the same.
  if (!os.hidString(file, kind, text)) return {};
  return readText(os, text);
}

std::string readSerialNumber(platform::Platform& os, platform::FileHandle file) {
  platform::HidString serial{};
  if (!os.hidString(file, platform::HidStringKind::SerialNumber, serial)) return {};
  platform::HidString languageIds;
  // The result of the next call is ignored, so the fill makes sure isSerialNumber compares against
  // known values even when nothing was read.
  languageIds.fill(0xFFFF);
  os.hidIndexedString(file, 0, languageIds);  // an unreadable descriptor 0 leaves it unwritten
  return isSerialNumber(serial, languageIds) ? readText(os, serial) : std::string{};
}

TDevAttrib describe(platform::Platform& os, platform::FileHandle file, const std::string& path,
                    const platform::HidAttributes& attributes) {
  TDevAttrib entry;
  entry.Path = path;
  entry.VendorID = attributes.vendorId;
  entry.ProductID = attributes.productId;
  entry.VersionNumber = attributes.versionNumber;
  entry.VendorName = readString(os, file, platform::HidStringKind::Manufacturer);
  entry.ProductName = readString(os, file, platform::HidStringKind::Product);
  entry.SerialNumber = readSerialNumber(os, file);
  os.hidCaps(file, entry.Caps);  // capabilities that cannot be read stay zero
  return entry;
}

}  // namespace

TDeviceList& deviceList() noexcept { return theList(); }

SpinLock& deviceListLock() noexcept {
  static ProcessState<SpinLock> lock;
  return lock.get();
}

std::int32_t EnumerateDevices(TDeviceList& list, std::uint16_t vendor, std::uint16_t product) {
  platform::Platform& os = platform::current();
  list.Count = 0;  // emptied first: an enumeration that cannot finish leaves no stale entries
  const std::vector<std::string> paths = os.hidDevicePaths();
  std::vector<TDevAttrib> found;
  for (const std::string& path : paths) {
    OwnedFile file(os, os.openForQuery(path));
    // A path that cannot be opened or queried is passed over, and the owner closes the file on
    // each way out of the round.
    if (!file) continue;
    platform::HidAttributes attributes;
    if (!os.hidAttributes(file.get(), attributes)) continue;
    if (attributes.vendorId != vendor || attributes.productId != product) continue;
    found.push_back(describe(os, file.get(), path, attributes));
  }
  // Replaced only once every board is described. If describing throws, the old entries remain in
  // Items but Count is already 0.
  list.Items = std::move(found);
  list.Count = static_cast<std::int32_t>(list.Items.size());
  return list.Count;
}

std::int32_t enumerateBoards() {
  return EnumerateDevices(theList(), KAVRILO_USB_VENDOR_ID, KAVRILO_USB_PRODUCT_ID);
}

const TDevAttrib* listedDevice(std::int32_t index) noexcept {
  // Checked against Count, not the size of Items, because an interrupted enumeration can leave old
  // entries there.
  if (index < 0 || index >= theList().Count) return nullptr;
  return &theList().Items[static_cast<std::size_t>(index)];
}

const char* vendorNameText(std::int32_t index) noexcept {
  const TDevAttrib* entry = listedDevice(index);
  return entry ? entry->VendorName.c_str() : "";
}

const char* productNameText(std::int32_t index) noexcept {
  const TDevAttrib* entry = listedDevice(index);
  return entry ? entry->ProductName.c_str() : "";
}

const char* serialNumberText(std::int32_t index) noexcept {
  const TDevAttrib* entry = listedDevice(index);
  return entry ? entry->SerialNumber.c_str() : "";
}

const char* productVersionText(std::int32_t index) noexcept {
  const TDevAttrib* entry = listedDevice(index);
  if (!entry) return kNoVersionText;
  // One buffer per thread, so a call on another thread does not overwrite this text.
  thread_local VersionText text{};
  text = composeVersionText(entry->VersionNumber);
  return text.data();
}

void releaseDeviceList() noexcept {
  // Swapping with an empty vector frees the storage, which clear() need not do.
  std::vector<TDevAttrib>().swap(theList().Items);
  theList().Count = 0;
  theList().CurrentIndex = -1;
}

}  // namespace kav::transport
