// The simulated boards' side of the Windows platform: their pipes opened as the boards' handles,
// and what the HID class calls would say of a board answered from its announcement instead. The
// platform asks here only for paths of simulated boards and for the handles opened on them; every
// other path and handle goes to SetupAPI and hid.dll as before.
#pragma once
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_api.h"

namespace kav::platform::win32 {

// Opens the pipe of the simulated board at `path` with `access` (GENERIC_READ and/or
// GENERIC_WRITE) and `flags`, checks that the pipe is this user's (pipe_owner.h), and keeps the board's
// facts for the handle. INVALID_HANDLE_VALUE when the board is not announced, does not answer, or
// is served by someone else; the last error says why.
HANDLE openSimulatedBoard(const std::string& path, DWORD access, DWORD flags);

// Whether `file` was opened by openSimulatedBoard and is not closed yet.
bool isSimulatedHandle(HANDLE file);

// Forgets the facts of a handle about to be closed; nothing for any other handle.
void simulatedHandleClosing(HANDLE file) noexcept;

// The HID answers of a simulated board's handle, from its announcement (see Platform).
bool simulatedAttributes(HANDLE file, HidAttributes& attributes);
bool simulatedString(HANDLE file, HidStringKind kind, HidString& text);
bool simulatedIndexedString(HANDLE file, std::uint32_t index, HidString& text);
bool simulatedCaps(HANDLE file, HidCaps& caps);

// HidD_FlushQueue of a simulated board: every report waiting in the pipe is read and dropped.
bool flushSimulatedInput(HANDLE file);

}  // namespace kav::platform::win32
