// Simulated boards on Windows: kavrilo-sim.exe serves a board on a named pipe and announces it
// as <serial>.info in the user's run-time directory (%KAVRILO_SIM_DIR% when set and not empty,
// else %LOCALAPPDATA%\Kavrilo\sim). The board's device path is its pipe's path, listed after the
// HID devices; its identity and strings come from the announcement, its reports travel on the
// pipe, one 65-byte report per message. Where no simulator ever ran the directory is missing, and
// nothing here is asked beyond that.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/board_facts.h"

namespace kav::platform::win32 {

// The prefix of every simulated board's pipe path; the user's SID, a '.' and the serial follow.
inline constexpr const char* kSimulatedPipePrefix = "\\\\.\\pipe\\kavrilo-simulated-board.";

// The run-time directory above; empty when neither variable is set.
std::string simulatedBoardDirectory();

// Whether `path` has the form of a simulated board's pipe path.
bool isSimulatedBoardPath(const std::string& path);

struct AnnouncedBoard {
  std::string path;  // the pipe
  SimInfo facts;
};

// The boards announced in the directory, in the order of their serial numbers. Only well-formed
// announcements count: a <serial>.info whose serial is [A-Za-z0-9._-], whose `serial` key says
// the same, and whose `pipe` is a simulated board's pipe path ending in that serial. Whether the
// simulator still runs is not asked.
std::vector<AnnouncedBoard> announcedBoards();

// The announcement of the board whose pipe is `path`; nothing when none announces it.
std::optional<SimInfo> announcedFacts(const std::string& path);

// Whether the pipe `path` exists now (WaitNamedPipeA: it exists if it answers, busy or not).
bool pipeExists(const std::string& path);

// The device paths of the announced boards whose pipe exists: the simulated boards present now.
std::set<std::string> presentSimulatedBoards();

}  // namespace kav::platform::win32
