/* kavrilo/boards.h - part of kavrilo.h; include that instead. */
/**
 * @file kavrilo/boards.h
 * @brief Several boards in one process: a current board per thread, beside the one connection
 * that opendevicebyindex() and opendevicebyserial() open.
 */
#ifndef KAVRILO_BOARDS_H
#define KAVRILO_BOARDS_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

KAVRILO_BEGIN_DECLS

/**
 * @defgroup boards Several boards
 * @brief Open any number of boards in one process, each a connection of its own, and choose per
 * thread which one the functions act on.
 *
 * Every function of this library acts on the calling thread's current board: the process's one
 * connection (the board opendevicebyindex() and opendevicebyserial() open) until the thread
 * makes another board current with kavrilo_use_board(). A thread that never calls
 * kavrilo_use_board() sees the library exactly as without these three functions.
 *
 * Each board opened with kavrilo_board_open() is a connection of its own: its own reader thread,
 * handles and events, its own settings of setglobalparam(), and its own slot in the registry of
 * the processes that use the library (the first free one, held until the board is closed or the
 * library is unloaded). Threads on different boards run at the same time; threads on one board
 * are served in turn, in the order they came, as on the process's connection. On such a board,
 * opendevicebyindex(), opendevicebyserial() and closedevice() open and close that board's
 * connection and currentdeviceindex() gives its list index; the list itself (enumdevices() and
 * the texts) and initusbmc() belong to the process.
 *
 * A board is open in one connection at a time: opening a board that another connection of the
 * process has open fails with ERR_CREATE_WR_HANDLE, as it does in another process.
 *
 * On Windows these functions are exported by Kavrilo.dll at ordinals 101, 102 and 103, after
 * its 100 functions; KavriloHelpers.dll's helpers act on the current board too.
 *
 * @code
 * kavrilo_board *left, *right;
 * enumdevices();
 * kavrilo_board_open("SIM0001", 0, &left);
 * kavrilo_board_open("SIM0002", 0, &right);
 * kavrilo_use_board(left);   // this thread now drives SIM0001
 * setxtarget(0, 4000, &status, 1000);
 * kavrilo_use_board(NULL);   // back to the process's connection
 * kavrilo_board_close(left);
 * kavrilo_board_close(right);
 * @endcode
 * @{
 */

/** @brief A board opened as a board of its own; opaque. */
typedef struct kavrilo_board kavrilo_board;

/**
 * @brief Opens a board as a board of its own; the process's connection is untouched.
 *
 * The board is looked up in the board list that enumdevices() made last.
 *
 * @param serial The board's serial number, compared exactly as by opendevicebyserial(); NULL to
 *     open by list index instead.
 * @param index With serial NULL, the index into the board list, 0 up to enumdevices() less one;
 *     ignored otherwise.
 * @param board Receives the board, written only on success.
 * @returns 0 on success; KAVRILO_ERR_INVALID_ARGUMENT (kavrilo/helpers.h) for a NULL `board`;
 *     otherwise the code opendevicebyserial() or opendevicebyindex() would give (among them
 *     ERR_NO_DEVICES_ATTACHED, ERR_SERIAL_NUM_NOT_FOUND, ERR_DEVICE_INDEX_OUT_OF_RANGE,
 *     ERR_MMF_MAX_APP_NUM_REACHED, and ERR_CREATE_WR_HANDLE for a board another connection or
 *     another process has open); ERR_USB_IO_CALLBACK when called inside another call of the
 *     library on the same thread.
 */
KAVRILO_API int32_t KAVRILO_CALL kavrilo_board_open(const char* serial, int32_t index,
                                                    kavrilo_board** board) KAVRILO_NOEXCEPT;

/**
 * @brief Closes a board opened by kavrilo_board_open() and gives its registry slot back.
 *
 * Waits until a call that another thread is making on the board has ended. A thread whose
 * current board it was keeps it current: its board commands then return ERR_INVALID_WR_HANDLE
 * and its opens do nothing, until it makes another board current.
 *
 * @param board The board; afterwards it must not be closed again.
 * @returns 0; KAVRILO_ERR_INVALID_ARGUMENT for NULL or a board that is not open;
 *     ERR_USB_IO_CALLBACK when called inside a call on the same board on the same thread.
 */
KAVRILO_API int32_t KAVRILO_CALL kavrilo_board_close(kavrilo_board* board) KAVRILO_NOEXCEPT;

/**
 * @brief Makes a board the calling thread's current board, as a GPU runtime's set-device call
 * does.
 *
 * @param board The board every later call of this thread acts on; NULL: the process's
 *     connection again. A board that is not open (closed, or never opened) acts as a board with
 *     nothing open.
 * @returns The thread's previous current board, NULL for the process's connection.
 */
KAVRILO_API kavrilo_board* KAVRILO_CALL kavrilo_use_board(kavrilo_board* board) KAVRILO_NOEXCEPT;

/** @} */

KAVRILO_END_DECLS

#endif /* KAVRILO_BOARDS_H */
