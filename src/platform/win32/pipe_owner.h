// Whose pipe a simulated board's is: a board is trusted only when its pipe's owner is this user,
// so that a pipe of the board's name made by someone else (after the simulator ended and left its
// announcement behind) never gets this user's requests, nor answers them. A pipe's owner is the
// user who made it; no one can make another user the owner of an object without the restore
// privilege.
#pragma once
#include "platform/win32/win32_api.h"

namespace kav::platform::win32 {

// True when the owner of the pipe that `pipe` (a client handle with READ_CONTROL, which both
// GENERIC_READ and GENERIC_WRITE give) is open on is the user this process runs as. False when it
// is anyone else or when that cannot be told. The security calls live in advapi32.dll, which the
// library does not import: it is loaded here, on the first check, so that a machine where no
// simulator runs never loads it.
bool ownedByThisUser(HANDLE pipe);

}  // namespace kav::platform::win32
