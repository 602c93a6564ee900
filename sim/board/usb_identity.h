// What a simulated board shows of itself as a USB HID device: identifiers, release number and
// strings, and the key=value text its host publishes beside the board's socket or pipe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kav::sim {

struct UsbIdentity {
  std::uint16_t vendorId = 0x1209;
  std::uint16_t productId = 0x0001;
  std::uint16_t release = 0x0102;
  std::string manufacturer = "Kavrilo";
  std::string product = "Kavrilo simulated stepper controller";
  std::string serial = "SIM0001";
  std::vector<std::uint16_t> languageIds{0x0409};  // empty: string descriptor 0 cannot be read
};

inline constexpr std::uint16_t kInputReportLength = 65;
inline constexpr std::size_t kMaxInfoValueLength = 254;

// A serial number names files: only [A-Za-z0-9._-], 1 to 254 characters, and not "." or "..".
bool isValidSerial(const std::string& serial) noexcept;

// Why the identity cannot be published (empty when it can): a bad serial, or a string that is
// too long or holds a line break.
std::string identityProblem(const UsbIdentity& identity);

// The <serial>.info text: one key=value per line.
std::string infoText(const UsbIdentity& identity);

}  // namespace kav::sim
