// The board watch of the C interface (Linux only) and the source of a listed board: declared
// here for the export layer, implemented by the Linux platform (src/platform/posix).
#pragma once
#include <cstdint>

#include "kavrilo.h"

#if !defined(_WIN32)

namespace kav::boardwatch {

// The watch of the C interface: simulated boards of the run-time directory that enumeration
// reads, and hidraw nodes as udev reports them.
TBoardWatch* open() noexcept;
int fd(const TBoardWatch* watch) noexcept;
int next(TBoardWatch* watch, TBoardEvent* event) noexcept;
void close(TBoardWatch* watch) noexcept;

// KAVRILO_BOARD_HIDRAW or KAVRILO_BOARD_SIMULATED for a device path of the list, 0 for any other.
std::uint32_t sourceOfPath(const char* path) noexcept;

}  // namespace kav::boardwatch

#endif
