// Which serial-number string a board is listed with. A device whose serial string begins with
// the same code units as its string descriptor 0 (the language identifiers) has returned that
// descriptor, not a serial number; and without a readable descriptor 0 there is no serial.
#pragma once
#include <cstddef>

#include "platform/platform.h"

namespace kav::transport {

// Number of code units of descriptor 0 that the query wrote into a buffer pre-filled with
// 0xFFFF: up to the last one written, not counting a final 0.
std::size_t languageIdLength(const platform::HidString& languageIds) noexcept;

// Whether `serial` (as read) is the board's serial number, given descriptor 0 as read into a
// buffer pre-filled with 0xFFFF.
bool isSerialNumber(const platform::HidString& serial,
                    const platform::HidString& languageIds) noexcept;

// Code units up to the first 0, at most the whole buffer.
std::size_t textLength(const platform::HidString& text) noexcept;

}  // namespace kav::transport
