/* kavrilo/devices.h - part of kavrilo.h; include that instead. */
/**
 * @file kavrilo/devices.h
 * @brief Listing the boards, reading their strings, opening and closing one.
 */
#ifndef KAVRILO_DEVICES_H
#define KAVRILO_DEVICES_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

KAVRILO_BEGIN_DECLS

/**
 * @defgroup devices Boards
 * @brief Find the attached boards (real and simulated), read their identity, open one.
 *
 * enumdevices() makes the board list; the other functions take an index into it, 0 up to the
 * count less one. Through these functions a process has one board open at a time; @ref boards
 * opens more, each a connection of its own, and these functions then act on the calling thread's
 * current board.
 * @{
 */

/**
 * @brief Lists the attached controller boards, replacing the previous list.
 *
 * On Linux the list holds the hidraw nodes of boards and the simulated boards of the run-time
 * directory (`$KAVRILO_SIM_DIR`, else `$XDG_RUNTIME_DIR/kavrilo`, else `/tmp/kavrilo-<uid>`). An open
 * board stays open, and currentdeviceindex() keeps its number.
 *
 * @returns The number of boards listed, 0 when there are none (this function has no failure
 *     code).
 */
KAVRILO_API int32_t KAVRILO_CALL enumdevices(void) KAVRILO_NOEXCEPT;

/**
 * @brief The release number of a listed board, as text.
 *
 * @param index Index into the board list, 0 up to enumdevices() less one.
 * @returns "Vxx.yy": the board's USB release number in upper-case hexadecimal (release 0x0102
 *     gives "V01.02"); the constant "00.00" for an index outside the list. Valid, and unchanged,
 *     until the same thread calls getproductversion() again or the library is unloaded.
 */
KAVRILO_API const char* KAVRILO_CALL getproductversion(int32_t index) KAVRILO_NOEXCEPT;

/**
 * @brief The manufacturer string of a listed board.
 *
 * @param index Index into the board list, 0 up to enumdevices() less one.
 * @returns The board's USB manufacturer string; empty text for an index outside the list or a
 *     board without the string. Valid until the next enumdevices().
 */
KAVRILO_API const char* KAVRILO_CALL getvendorname(int32_t index) KAVRILO_NOEXCEPT;

/**
 * @brief The product string of a listed board.
 *
 * @param index Index into the board list, 0 up to enumdevices() less one.
 * @returns The board's USB product string; empty text for an index outside the list or a board
 *     without the string. Valid until the next enumdevices().
 */
KAVRILO_API const char* KAVRILO_CALL getproductname(int32_t index) KAVRILO_NOEXCEPT;

/**
 * @brief The serial number of a listed board.
 *
 * @param index Index into the board list, 0 up to enumdevices() less one.
 * @returns The board's USB serial number string, which opendevicebyserial() takes; empty text
 *     for an index outside the list or a board without a serial number. Valid until the next
 *     enumdevices().
 */
KAVRILO_API const char* KAVRILO_CALL getserialnumber(int32_t index) KAVRILO_NOEXCEPT;

/**
 * @brief Opens a listed board by its index.
 *
 * The board open before is closed once the index is known to be valid. Opening takes this
 * process's slot in the registry of programs using boards, opens the board and starts the
 * library's reader thread.
 *
 * @param index Index into the board list, 0 up to enumdevices() less one.
 * @returns SUCCESS; ERR_NO_DEVICES_ATTACHED when the list is empty (call enumdevices() first);
 *     ERR_DEVICE_INDEX_OUT_OF_RANGE for an index outside the list; a registry code (class 0x6,
 *     ERR_MMF_MAX_APP_NUM_REACHED when 255 programs already use boards); or the code of the open
 *     step that failed (class 0x1). A board that another process has open gives
 *     ERR_CREATE_WR_HANDLE at once (getboardholder() tells which process on Linux). On Linux a
 *     board whose hidraw node cannot be opened (no permission, or gone since the listing) gives
 *     ERR_CREATE_WR_HANDLE, or ERR_CREATE_RD_HANDLE for the read side; so does a board whose
 *     owner lock cannot be taken (see getboardholder()).
 */
KAVRILO_API int32_t KAVRILO_CALL opendevicebyindex(int32_t index) KAVRILO_NOEXCEPT;

/**
 * @brief Opens the first listed board with the given serial number.
 *
 * Closes the open board first, then looks for an exact match (case counts) among the listed
 * boards and opens it as opendevicebyindex() does.
 *
 * @param serial The serial number, as getserialnumber() gives it. NULL counts as "".
 * @returns SUCCESS; ERR_SERIAL_NUM_NOT_FOUND when no listed board has that serial number (the
 *     board before is then closed); or a code of opendevicebyindex().
 */
KAVRILO_API int32_t KAVRILO_CALL opendevicebyserial(const char* serial) KAVRILO_NOEXCEPT;

/**
 * @brief Closes the open board.
 *
 * Stops the reader thread (waiting up to 5000 ms for it), releases the connection and gives the
 * registry slot back. Closing when nothing is open does nothing.
 *
 * @returns The reader thread's exit status: 0 normally (also when nothing was open), 1 if it
 *     could not cancel its read, ERR_CREATE_RDTHREAD_REX_EVENT if it failed at its start, 259 if
 *     it had not ended within 5000 ms.
 */
KAVRILO_API int32_t KAVRILO_CALL closedevice(void) KAVRILO_NOEXCEPT;

/**
 * @brief The list index of the open board.
 *
 * @returns The index, 0 or more; -1 when no board is open.
 */
KAVRILO_API int32_t KAVRILO_CALL currentdeviceindex(void) KAVRILO_NOEXCEPT;

#if !defined(_WIN32)
/**
 * @brief Which process holds a listed board open (Linux only).
 *
 * A board is open in one process at a time: it sends each reply to every open handle, so a
 * second process would read the first one's replies. While one process has a board open, an open
 * of it in another process fails at once with ERR_CREATE_WR_HANDLE (the write handle, the first
 * one the open makes, is refused). libkavrilo.so exports this function; Kavrilo.dll has none.
 *
 * The ownership is an exclusive lock (flock) that the opening process takes: on the hidraw node
 * itself, or on the file "<serial>.lock" beside a simulated board's socket, which the open makes
 * when it is missing. The kernel drops it when the holder closes the board or ends in any way. An
 * open whose lock cannot be taken (the node refuses locks, or a symlink, FIFO, directory or
 * another user's file stands where the lock file belongs) is refused with ERR_CREATE_WR_HANDLE,
 * since an open without the lock could share the board unseen. The lock binds every program that
 * uses this library, in any process and under any user; it does not stop a program that opens a
 * hidraw node and writes to it directly, bypassing the library: hidraw has no exclusive open.
 * A child forked without exec does not share the board: right after the fork, the child's copies
 * of the board's open files are made to refer to /dev/null, so the board stays the parent's
 * alone, is free once the parent closes it or ends, and the child's board commands reach no
 * board. A child that is to use a board opens it after an exec, as any other process.
 *
 * @param index Index into the board list, 0 up to enumdevices() less one.
 * @returns The holder's process id; 0 when no process has the board open or it cannot be told;
 *     -1 for an index outside the list.
 */
KAVRILO_API int32_t KAVRILO_CALL getboardholder(int32_t index) KAVRILO_NOEXCEPT;

/**
 * @brief What stands in the way of opening boards, in words (Linux only).
 *
 * The library keeps its per-user objects where only the user can make them when the system
 * offers such a place ($XDG_RUNTIME_DIR, else /run/user/UID), and in /dev/shm and /tmp
 * otherwise, where another user can make a name first. It uses none that is not its user's own:
 * an object of another user, a symlink, FIFO or directory where a file belongs, or an object
 * open to other users makes the open fail (ERR_CREATE_MMF_HANDLE or ERR_CREATE_MMF_LOCK_HANDLE
 * for the registry, ERR_CREATE_WR_HANDLE for a board's lock file; a run-time directory of
 * another user lists no simulated boards). This function names each such object, its path and
 * its owner, for example "/dev/shm/HALVERN_MMFDATA_TessaneDLL.1000 belongs to uid 1001
 * (mallory), not to this user (uid 1000 (ann))". libkavrilo.so exports it; Kavrilo.dll has none.
 *
 * @param index Index of a listed board whose own lock file is looked at too, or -1 for the
 *     registry and the run-time directory alone.
 * @returns The obstacles found now, joined by "; "; empty text when there is none. Valid until
 *     the next call.
 */
KAVRILO_API const char* KAVRILO_CALL getopenproblem(int32_t index) KAVRILO_NOEXCEPT;
#endif

/** @} */

KAVRILO_END_DECLS

#endif
