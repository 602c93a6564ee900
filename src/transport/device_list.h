// The process-wide list of enumerated boards: what enumdevices found, and the index of the open
// one. A snapshot: it changes only when the boards are enumerated again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "transport/spin_lock.h"

namespace kav::transport {

struct TDevAttrib {
  std::string Path;
  std::uint16_t VendorID = 0;
  std::uint16_t ProductID = 0;
  std::uint16_t VersionNumber = 0;
  std::string VendorName;
  std::string ProductName;
  std::string SerialNumber;
  platform::HidCaps Caps{};
};

struct TDeviceList {
  std::int32_t Count = 0;          // valid entries of Items
  std::int32_t CurrentIndex = -1;  // the open board, -1 when none
  std::vector<TDevAttrib> Items;
};

// The one list of this process.
TDeviceList& deviceList() noexcept;

// Held while the list is read or replaced: the boards of the process share it, and their threads
// run at the same time. Held for a copy or a lookup, and for the length of one enumeration.
SpinLock& deviceListLock() noexcept;

// Lists the boards with these identifiers, in the system's order, replacing the list's entries
// (CurrentIndex stays). Returns the number listed.
std::int32_t EnumerateDevices(TDeviceList& list, std::uint16_t vendor, std::uint16_t product);

// enumdevices: the controller's boards into the process's list.
std::int32_t enumerateBoards();

// The entry at `index`, or nullptr for an index outside the list.
const TDevAttrib* listedDevice(std::int32_t index) noexcept;

// The text getters: entry texts live until the next enumeration; the version text until the
// same thread asks again.
const char* vendorNameText(std::int32_t index) noexcept;
const char* productNameText(std::int32_t index) noexcept;
const char* serialNumberText(std::int32_t index) noexcept;
const char* productVersionText(std::int32_t index) noexcept;

// The list emptied and its storage released (unload).
void releaseDeviceList() noexcept;

}  // namespace kav::transport
