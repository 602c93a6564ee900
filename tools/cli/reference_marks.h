// Which motors of a board have a known position: homed, or given a position, since the board
// last appeared. A board that restarts (a power cycle, a replug, a restarted simulator) counts
// from 0 wherever its motors are, so a soft limit must not trust its position until then. The
// marks are kept per user in $XDG_STATE_HOME/kavrilo/referenced (else ~/.local/state/...), one
// line per board: its serial number, which appearance of the board they hold for, and the three
// motors' marks.
#pragma once
#include <array>
#include <string>

#include "board_session.h"
#include "options.h"

namespace kavcli {

using MotorMarks = std::array<bool, 3>;

// The marks of `serial` at `appearance` in the text of the marks file; none for another
// appearance (the board has appeared again since).
MotorMarks marksIn(const std::string& text, const std::string& serial,
                   const std::string& appearance);

// The text of the marks file with the marks of `serial` at `appearance` replaced.
std::string withMarks(const std::string& text, const std::string& serial,
                      const std::string& appearance, const MotorMarks& marks);

// Which appearance of the open board this is: the device node or socket it was found at, made
// anew each time it appears. Empty when it cannot be told (the marks then hold for nothing).
std::string boardAppearance(const BoardSession& board);

// The marks of the open board.
MotorMarks referencedMotors(const BoardSession& board);

// Marks `motor` of the open board as referenced (or not). A file that cannot be written leaves
// the motor unreferenced: a soft limit then says so, never trusts too much.
void markReferenced(const BoardSession& board, int motor, bool referenced = true);

}  // namespace kavcli
