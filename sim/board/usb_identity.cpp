/*
 * Checks an identity and renders it as the info text. infoText neither checks nor escapes its
 * strings, so identityProblem must have returned an empty string first; otherwise a line break in
 * a value would start a new line of its own.
 */
#include "board/usb_identity.h"

#include <algorithm>
#include <cstdio>

namespace kav::sim {

namespace {
std::string hex4(std::uint16_t v) {
  // Six characters and the terminator fit in the 8 bytes; 1 becomes "0x0001".
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(v));
  return text;
}

bool isPrintableLine(const std::string& s) {
  // The length counts bytes, not characters, and an empty string passes.
  return s.size() <= kMaxInfoValueLength && std::none_of(s.begin(), s.end(), [](char c) {
           return c == '\n' || c == '\r' || c == '\0';
         });
}
}  // namespace

bool isValidSerial(const std::string& serial) noexcept {
  // "." and ".." consist of allowed characters, so the check below would let them through.
  if (serial.empty() || serial.size() > kMaxInfoValueLength || serial == "." || serial == "..")
    return false;
  return std::all_of(serial.begin(), serial.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

std::string identityProblem(const UsbIdentity& identity) {
  if (!isValidSerial(identity.serial)) {
    return "serial number \"" + identity.serial +
           "\" must be 1 to 254 characters of A-Z a-z 0-9 . _ -";
  }
  if (!isPrintableLine(identity.manufacturer))
    return "manufacturer string must be one line of at most 254 bytes";
  if (!isPrintableLine(identity.product))
    return "product string must be one line of at most 254 bytes";
  return {};
}

std::string infoText(const UsbIdentity& identity) {
  // Two ids give "0x0409,0x0407"; with no ids the language_ids line stays, with an empty value.
  std::string languages;
  for (std::uint16_t id : identity.languageIds) {
    if (!languages.empty()) languages += ',';
    languages += hex4(id);
  }
  return "vendor_id=" + hex4(identity.vendorId) + "\nproduct_id=" + hex4(identity.productId) +
         "\nrelease=" + hex4(identity.release) + "\nmanufacturer=" + identity.manufacturer +
         "\nproduct=" + identity.product + "\nserial=" + identity.serial +
         "\nlanguage_ids=" + languages +
         "\ninput_report_length=" + std::to_string(kInputReportLength) + "\n";
}

}  // namespace kav::sim
