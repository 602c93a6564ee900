// The entry points of libkavrilo.so that Kavrilo.dll does not have (the board watch, the board's
// holder and source), as kavrilo.exe stands in for them: the tool's shared files call them, and
// on Windows they answer "not known" (no holder, no source, no watch), so the tool falls back
// to what it does without them (the status watch polls; an open refused names no process).
// Included ahead of every source file of the Windows build of the tool.
#pragma once
#ifdef __cplusplus
#  include <cstdint>

#  include "kavrilo.h"

typedef struct TBoardWatch TBoardWatch;

#  define KAVRILO_BOARD_ARRIVED    0xE0u
#  define KAVRILO_BOARD_REMOVED    0xE1u
#  define KAVRILO_BOARDS_CHANGED   0xE2u
#  define KAVRILO_BOARD_SIMULATED  1u
#  define KAVRILO_BOARD_HIDRAW     2u
#  define KAVRILO_BOARD_PATH_CHARS 256

typedef struct TBoardEvent {
  std::uint32_t kind;
  std::uint32_t source;
  char path[KAVRILO_BOARD_PATH_CHARS];
} TBoardEvent;

inline std::int32_t getboardholder(std::int32_t) noexcept { return 0; }
inline std::uint32_t getboardsource(std::int32_t, const char** path) noexcept {
  if (path != nullptr) *path = "";
  return 0;
}
inline TBoardWatch* openboardwatch() noexcept { return nullptr; }
inline std::int32_t boardwatchfd(const TBoardWatch*) noexcept { return -1; }
inline std::int32_t readboardwatch(TBoardWatch*, TBoardEvent*) noexcept { return 0; }
inline void closeboardwatch(TBoardWatch*) noexcept {}
#endif
