// Device arrival and removal notification: the client-named message identifier, what `initusbmc`
// does with it, and which broadcasts a device change gives. Portable; the system's side (the
// registered message names, the detector window, the broadcast itself) is the platform's device
// notification (platform.h, Capability::DeviceNotification). Where the system has none, names
// are registered in a table of the process and nothing is broadcast.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kav::notify {

// The values broadcast as wParam of the client's message; lParam is always 0.
inline constexpr std::uint32_t kInterfaceArrived = 0xE0;
inline constexpr std::uint32_t kInterfaceRemoved = 0xE1;
inline constexpr std::uint32_t kDevicesChanged = 0xE2;  // always follows one of the two above

// The parts of WM_DEVICECHANGE that matter here (dbt.h).
inline constexpr std::uintptr_t kEventDeviceArrival = 0x8000;         // DBT_DEVICEARRIVAL
inline constexpr std::uintptr_t kEventDeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE
inline constexpr std::uint32_t kDeviceTypeInterface = 5;              // DBT_DEVTYP_DEVICEINTERFACE

// The broadcasts one device change gives, in order: none, or two.
struct Broadcasts {
  std::size_t count = 0;
  std::array<std::uint32_t, 2> wParams{};

  const std::uint32_t* begin() const noexcept { return wParams.data(); }
  const std::uint32_t* end() const noexcept { return wParams.data() + count; }
};

// Whether a device-change event carries a device broadcast header in its lParam. Only these
// events are looked at further; the lParam of every other event is not a header and is not read.
bool carriesDeviceHeader(std::uintptr_t event) noexcept;

// The broadcasts for a device-change event whose header names `deviceType`: an arrival or a
// removal of a device interface gives 0xE0 or 0xE1, then 0xE2; anything else gives none.
Broadcasts broadcastsFor(std::uintptr_t event, std::uint32_t deviceType) noexcept;

// The identifier of the client's message, 0 while none is registered (and so nothing is
// broadcast). Read by the detector's thread while a client thread may set it.
std::uint32_t deviceChangeMessage() noexcept;
void setDeviceChangeMessage(std::uint32_t message) noexcept;

// `initusbmc`: registers `name` as a message and starts the detector on the calling thread if
// there is none yet. A null name registers nothing, stops the broadcasts and starts nothing.
// Returns the identifier, 0 if there is none.
std::uint32_t initUsbMc(const char* name) noexcept;

// The detector's handling of one device change whose header it could read: its broadcasts, each
// by BroadcastDeviceChange.
void DeviceChangeHandler(std::uintptr_t event, std::uint32_t deviceType) noexcept;

// Broadcasts the client's message with `wParam` and lParam 0; nothing while none is registered.
void BroadcastDeviceChange(std::uint32_t wParam) noexcept;

// Names registered as messages, as the system's message table does it on Windows: one identifier
// per name, in 0xC000..0xFFFF, names compared without regard to ASCII case, 0 for an empty name, a
// name of more than 255 characters or a full table. Stands in for the system's table where there
// is none (Linux).
class MessageNameTable {
 public:
  static constexpr std::uint32_t kFirstIdentifier = 0xC000;
  static constexpr std::uint32_t kLastIdentifier = 0xFFFF;
  static constexpr std::size_t kLongestName = 255;

  std::uint32_t identifierOf(const char* name);  // may throw std::bad_alloc

 private:
  std::mutex lock_;
  std::unordered_map<std::string, std::uint32_t> identifiers_;  // keyed by the lower-case name
};

}  // namespace kav::notify
