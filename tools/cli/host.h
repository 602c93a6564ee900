// The tool's view of its host: the terminal, Ctrl-C, pauses, and the gnuplot program.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kavcli::host {

// Ctrl-C and termination requests only raise a flag that the running command polls, so that a
// move stops its motor and closes the board before the tool exits. Also ignores SIGPIPE, so that
// a reader that went away shows up as a failed write.
void installInterruptHandler();
bool interrupted();
// 128 + the number of the signal that came: 130 for Ctrl-C, 143 for SIGTERM.
int interruptedExitCode();

bool stdoutIsTerminal();
int terminalColumns();  // 80 if unknown

// Sleeps for `period` or until an interrupt; true if interrupted.
bool pause(std::chrono::milliseconds period);

// Waits until `fd` is readable, `period` passed or an interrupt came; true if readable.
bool waitReadable(int fd, std::chrono::milliseconds period);

// Runs gnuplot with `script` on its standard input and returns what it wrote to its standard
// output. Throws Failure when gnuplot is missing or fails.
std::string runGnuplot(const std::string& script);

// Whether an executable `name` is in one of the directories of $PATH.
bool programOnPath(const std::string& name);

// Throws a usage Failure unless a file can be written at `path`; leaves no file behind.
void requireWritable(const std::string& path);

// Whether the user may not open the device node at `path` for reading and writing (EACCES or
// EPERM), as a missing udev rule leaves a board's hidraw node.
bool accessDenied(const std::string& path);

// Reads the file at `path` ("-": standard input) to its end in pieces, handing each to `consume`.
// Throws a usage Failure for a file that cannot be opened or is a directory, a Failure (exit 1)
// naming the system's reason when a read fails, and the interrupted Failure on Ctrl-C.
void readInPieces(const std::string& path, const std::function<void(std::string_view)>& consume);

// The program name of process `pid` as the system shows it (its comm, as ps prints it); "" when
// the process is gone or cannot be looked at.
std::string programName(int pid);

// Which appearance of a board's device node or socket `path` is: it is made anew each time the
// board appears, so its file identity and change time differ. Empty if it cannot be told.
std::string deviceAppearance(const std::string& path);

// Writes `bytes` to the file at `path`, replacing it. Throws Failure on error.
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace kavcli::host
