#include "transport/device_notification.h"

#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace kav::notify {
namespace {

// Set by client threads, read by the detector's thread when it broadcasts.
std::atomic<std::uint32_t> DeviceChangeMessage{0};

char asciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The names registered where the system has no message table of its own.
MessageNameTable& processMessageNames() {
  static MessageNameTable names;
  return names;
}

std::uint32_t registerMessage(platform::Platform& system, const char* name) noexcept {
  if (system.has(platform::Capability::DeviceNotification)) return system.registerMessage(name);
  try {
    return processMessageNames().identifierOf(name);
  } catch (...) {
    return 0;
  }
}

}  // namespace

bool carriesDeviceHeader(std::uintptr_t event) noexcept {
  return event == kEventDeviceArrival || event == kEventDeviceRemoveComplete;
}

Broadcasts broadcastsFor(std::uintptr_t event, std::uint32_t deviceType) noexcept {
  if (!carriesDeviceHeader(event) || deviceType != kDeviceTypeInterface) return {};
  const std::uint32_t first = event == kEventDeviceArrival ? kInterfaceArrived : kInterfaceRemoved;
  return {2, {first, kDevicesChanged}};
}

std::uint32_t deviceChangeMessage() noexcept {
  return DeviceChangeMessage.load(std::memory_order_acquire);
}

void setDeviceChangeMessage(std::uint32_t message) noexcept {
  DeviceChangeMessage.store(message, std::memory_order_release);
}

std::uint32_t initUsbMc(const char* name) noexcept {
  if (name == nullptr) {
    setDeviceChangeMessage(0);
    return 0;
  }
  platform::Platform& system = platform::current();
  const std::uint32_t message = registerMessage(system, name);
  setDeviceChangeMessage(message);
  if (system.has(platform::Capability::DeviceNotification))
    system.startDetector({&carriesDeviceHeader, &DeviceChangeHandler});
  return message;
}

void DeviceChangeHandler(std::uintptr_t event, std::uint32_t deviceType) noexcept {
  for (std::uint32_t wParam : broadcastsFor(event, deviceType)) BroadcastDeviceChange(wParam);
}

void BroadcastDeviceChange(std::uint32_t wParam) noexcept {
  if (const std::uint32_t message = deviceChangeMessage(); message != 0)
    platform::current().broadcast(message, wParam);
}

// Case is ignored for ASCII letters: "Abc" and "ABC" share one identifier. `name` must not be
// null.
std::uint32_t MessageNameTable::identifierOf(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > kLongestName) return 0;
  std::string key(name, length);
  for (char& c : key) c = asciiLower(c);

  const std::lock_guard<std::mutex> held(lock_);
  if (auto found = identifiers_.find(key); found != identifiers_.end()) return found->second;
  // The table's size picks the next number, so the third new name gets kFirstIdentifier + 2.
  // Removing entries would hand out a number twice.
  const std::size_t next = kFirstIdentifier + identifiers_.size();
  if (next > kLastIdentifier) return 0;
  const auto identifier = static_cast<std::uint32_t>(next);
  identifiers_.emplace(std::move(key), identifier);
  return identifier;
}

}  // namespace kav::notify
