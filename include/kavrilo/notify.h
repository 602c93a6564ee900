/* kavrilo/notify.h - part of kavrilo.h; include that instead. */
/**
 * @file kavrilo/notify.h
 * @brief Being told when boards arrive and leave: the window message of initusbmc() and, on
 * Linux, the board watch.
 */
#ifndef KAVRILO_NOTIFY_H
#define KAVRILO_NOTIFY_H

#ifndef KAVRILO_H
#  error "include kavrilo.h, not this file"
#endif

KAVRILO_BEGIN_DECLS

/**
 * @defgroup notify Arrival and removal
 * @brief Being told when boards arrive and leave.
 * @{
 */

/**
 * @brief Registers a window message for device arrival and removal, and starts broadcasting it.
 *
 * Registers `name` as a window message (RegisterWindowMessageA) and returns its identifier, the
 * same for the same name in every process; 0 if the system refuses the name (an empty name, one
 * of more than 255 characters). The first call with a name also starts the library's listener on
 * the calling thread: from then on, while that thread dispatches window messages, every arrival
 * of a HID device interface is broadcast to all applications' top-level windows as the message
 * with wParam 0xE0, every removal with 0xE1, each followed by 0xE2 (the set of devices changed);
 * lParam is 0. Call enumdevices() then to see whether a board came or went. A later call
 * replaces the message; a null `name` returns 0 and stops the broadcasts.
 *
 * On Linux the identifier is kept per process with the same rules, and nothing is sent as a
 * window message: watch for boards with openboardwatch() below.
 *
 * @param name The message name, 1 to 255 characters; NULL stops the broadcasts.
 * @returns The message identifier (0xC000 to 0xFFFF on Windows), the same for the same name in
 *     every process; 0 for NULL, an empty name or one the system refuses.
 */
KAVRILO_API uint32_t KAVRILO_CALL initusbmc(const char* name) KAVRILO_NOEXCEPT;

#if !defined(_WIN32)

/**
 * @name Board watch (Linux only)
 * libkavrilo.so exports these; Kavrilo.dll has no such functions.
 *
 * A watch tells when boards arrive and leave, through a file descriptor to poll:
 *   - simulated boards: a `<serial>.board` socket appearing in or leaving the simulator's
 *     run-time directory ($KAVRILO_SIM_DIR if set and not empty, else $XDG_RUNTIME_DIR/kavrilo if
 *     XDG_RUNTIME_DIR is set and not empty, else `/tmp/kavrilo-<uid>`), as read when the watch is
 *     opened: the directory enumdevices() reads;
 *   - HID devices: a /dev/hidrawN node added or removed, as udev reports it once its rules have
 *     run (so an arrived node already has the permissions the rules give it). Like the Windows
 *     broadcast, this concerns any HID device, not only boards; enumdevices() tells which are
 *     boards.
 *
 * Use:
 *     TBoardWatch* watch = openboardwatch();           // before enumdevices(), to miss nothing
 *     struct pollfd p = { boardwatchfd(watch), POLLIN, 0 };
 *     while (poll(&p, 1, -1) > 0) {
 *         TBoardEvent event;
 *         while (readboardwatch(watch, &event) == 1)    // read until 0: events may come in bunches
 *             ... event.kind, event.path ...; then enumdevices() ...
 *     }
 *     closeboardwatch(watch);
 *
 * The run-time directory need not exist yet: the watch notices when the simulator creates it (its
 * parent must exist), and boards found in it then are reported as arrivals. A watch is used by
 * one thread at a time; separate watches are independent. The descriptor is non-blocking and
 * close-on-exec, and belongs to the watch: do not read or close it yourself.
 * @{
 */

/** @brief A board watch, made by openboardwatch(), ended by closeboardwatch(). */
typedef struct TBoardWatch TBoardWatch;

/* TBoardEvent.kind: the same values as the wParam of the Windows broadcast. */
#define KAVRILO_BOARD_ARRIVED 0xE0u  /**< TBoardEvent.kind: a board (or HID device) arrived. */
#define KAVRILO_BOARD_REMOVED 0xE1u  /**< TBoardEvent.kind: a board (or HID device) left. */
#define KAVRILO_BOARDS_CHANGED 0xE2u /**< TBoardEvent.kind: events were lost (the kernel's queue ran full): enumerate again. */

#define KAVRILO_BOARD_SIMULATED 1u /**< TBoardEvent.source: a simulated board; path is its socket's absolute path. */
#define KAVRILO_BOARD_HIDRAW 2u    /**< TBoardEvent.source: a HID device; path is its /dev/hidrawN node. */

#define KAVRILO_BOARD_PATH_CHARS 256 /**< Room for TBoardEvent.path with its terminating zero. */

/** @brief One arrival or removal, as readboardwatch() reports it. */
typedef struct TBoardEvent {
  uint32_t kind;                       /**< KAVRILO_BOARD_ARRIVED, _REMOVED or KAVRILO_BOARDS_CHANGED */
  uint32_t source;                     /**< KAVRILO_BOARD_SIMULATED or _HIDRAW; 0 with BOARDS_CHANGED */
  char path[KAVRILO_BOARD_PATH_CHARS]; /**< the device path, as enumdevices() lists it; empty with
                                            BOARDS_CHANGED */
} TBoardEvent;

/**
 * @brief Opens a board watch.
 *
 * Open it before enumdevices(), so that no arrival between the two is missed.
 *
 * @returns The watch; NULL on failure, with errno set (for example ENOENT when neither the
 *     run-time directory nor its parent exists, EMFILE or ENOSPC at the system's limits of
 *     watches).
 */
KAVRILO_API TBoardWatch* KAVRILO_CALL openboardwatch(void) KAVRILO_NOEXCEPT;

/**
 * @brief The descriptor to poll for POLLIN.
 *
 * @param watch A watch from openboardwatch().
 * @returns The descriptor; it stays the same for the life of the watch. Do not read or close it.
 */
KAVRILO_API int32_t KAVRILO_CALL boardwatchfd(const TBoardWatch* watch) KAVRILO_NOEXCEPT;

/**
 * @brief Takes the next event without blocking.
 *
 * The descriptor may also turn readable for changes that concern no board (other entries of
 * the watched directories); reading then simply gives 0. Read until 0: events come in bunches.
 *
 * @param watch A watch from openboardwatch().
 * @param[out] event Receives the event.
 * @returns 1 if an event was stored; 0 if none is pending now (poll again); -1 on failure with
 *     errno set, *event then not written.
 */
KAVRILO_API int32_t KAVRILO_CALL readboardwatch(TBoardWatch* watch, TBoardEvent* event) KAVRILO_NOEXCEPT;

/**
 * @brief Ends the watch and closes its descriptor.
 *
 * @param watch A watch from openboardwatch(), or NULL (which does nothing).
 */
KAVRILO_API void KAVRILO_CALL closeboardwatch(TBoardWatch* watch) KAVRILO_NOEXCEPT;

/**
 * @brief Where a listed board is: on a hidraw node, or a simulated board (Linux only, like the
 * watch).
 *
 * @param index Index into the board list, 0 up to enumdevices() less one.
 * @param[out] path Unless NULL, receives the board's device path: the /dev/hidrawN node or the
 *     simulated board's socket; "" for an index outside the list. Valid until the next
 *     enumdevices().
 * @returns KAVRILO_BOARD_HIDRAW for a board on a /dev/hidrawN node, KAVRILO_BOARD_SIMULATED for a
 *     simulated board, 0 for an index outside the list.
 */
KAVRILO_API uint32_t KAVRILO_CALL getboardsource(int32_t index, const char** path) KAVRILO_NOEXCEPT;

/** @} */

#endif /* !_WIN32 */

/** @} */

KAVRILO_END_DECLS

#endif
