// One board, one owner. A board sends each input report to every open handle and the wire format
// has no request id, so a second process with the board open would read the first one's replies.
// A process that opens a board for writing therefore holds a named kernel object for its device
// path while the handle is open; a second process finds the name taken and its open fails at
// once. The object goes with the last handle to it, so a holder that dies frees the board.
// Within the process the ownership is shared by every write handle of the board.
#pragma once
#include <windows.h>

#include <string>

namespace kav::platform::win32 {

// The object's name for a device path: "HALVERN_BOARDOWNER_" and the path in lower case (device
// paths are not case-sensitive) with its backslashes, which object names cannot hold, as '#'.
std::string boardOwnerName(const std::string& devicePath);

// Takes this process's ownership of the board at `devicePath` (or a further share of it); false
// if another process owns it.
bool acquireBoard(const std::string& devicePath);

// Ties the ownership taken for `devicePath` to the write handle just opened on it, to be given
// back when that handle closes (boardHandleClosing).
void boardHandleOpened(HANDLE file, const std::string& devicePath);

// Gives back the share of `devicePath` (after an open that failed), or of the handle (at its close;
// handles that hold none are ignored).
void releaseBoard(const std::string& devicePath);
void boardHandleClosing(HANDLE file);

}  // namespace kav::platform::win32
