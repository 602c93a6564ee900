// The board watch of the C interface and what the device list can say of a listed board beyond
// its strings: its source and the process that holds it. Each asks the platform's optional entries
// (platform.h) and gives the absent value where the system has none.
#pragma once
#include <cstdint>
#include <string>

#include "kavrilo.h"

#if !defined(_WIN32)

namespace kav::transport {

// openboardwatch, boardwatchfd, readboardwatch and closeboardwatch (Capability::BoardWatch).
TBoardWatch* openBoardWatch() noexcept;
int boardWatchFd(const TBoardWatch* watch) noexcept;
int readBoardWatch(TBoardWatch* watch, TBoardEvent* event) noexcept;
void closeBoardWatch(TBoardWatch* watch) noexcept;

// KAVRILO_BOARD_HIDRAW or KAVRILO_BOARD_SIMULATED for the listed board at `index`, 0 for an index
// that lists none or a board of no known source; `path` its listed path ("" for none), valid
// until the list changes.
std::uint32_t listedBoardSource(std::int32_t index, const char*& path) noexcept;

// The process that holds the listed board at `index` (Capability::BoardHolder), 0 when none does
// or it cannot be told, -1 for an index that lists no board.
std::int32_t listedBoardHolder(std::int32_t index);

// What stands in the way of opening the listed board at `index` (or of any open, for an index
// that lists none): the registry's objects, the run-time directory, a simulated board's lock
// file (Capability::BoardHolder); "" when nothing does.
std::string listedOpenProblem(std::int32_t index);

}  // namespace kav::transport

#endif
