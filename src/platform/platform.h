// The one boundary between the portable transport core and the operating system.
//
// The core (src/transport) never names an operating-system call; it asks the installed
// `Platform` for every handle, event, thread, shared block and report it needs. Two
// implementations exist: src/platform/win32 (the HID class interface, SetupAPI and the
// kernel calls named in each method's comment) and src/platform/posix (hidraw nodes, simulated
// boards on AF_UNIX sockets, POSIX shared memory, pthreads). Tests install a fake with
// `usePlatform` to drive failure paths that a real system cannot produce on demand.
//
// Conventions of this interface:
// - Handles are opaque values of their own type; the value 0 (`...::None`) is the absent handle.
//   The Windows implementation maps INVALID_HANDLE_VALUE and NULL both to None. The core wraps
//   every handle it receives in an owner (src/transport/owned_handle.h) that closes it through
//   the platform that made it.
// - No method throws, except that allocating ones may let std::bad_alloc escape; the core
//   catches that at the export boundary.
// - Methods that take a handle are never called with None unless the comment says so.
// - Every method may be called from any thread unless the comment restricts it. Handles are
//   not locked: the core never uses one handle from two threads at the same moment, except
//   that events are set and waited for from different threads, as events are meant to be.
// - Every system has the entries of the sections up to "Report I/O". The entries of the sections
//   after it are optional: each section names the Capability that says whether a system has
//   them, and callers ask `has` first. An absent entry does nothing and gives the value its
//   comment says, so a platform (or a fake) overrides only the sections it has.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The board watch's handle and event of the C interface (include/kavrilo/notify.h, Linux).
struct TBoardWatch;
struct TBoardEvent;

namespace kav::platform {

enum class FileHandle : std::uintptr_t { None = 0 };     // an open HID interface path
enum class EventHandle : std::uintptr_t { None = 0 };    // a named event
enum class MutexHandle : std::uintptr_t { None = 0 };    // the named registry mutex
enum class MappingHandle : std::uintptr_t { None = 0 };  // the named shared block
enum class ThreadHandle : std::uintptr_t { None = 0 };   // a thread made by createThreadSuspended

// A thread identifier as GetCurrentThreadId gives it; 0 is never the identifier of a thread.
using ThreadId = std::uint32_t;
inline constexpr ThreadId kNoThreadId = 0;

// GetExitCodeThread's value for a thread that has not ended yet.
inline constexpr std::uint32_t kStillActive = 259;

// Length of the UTF-16 buffers of every HID string query: 254 characters, 508 bytes.
inline constexpr std::size_t kHidStringChars = 254;
using HidString = std::array<char16_t, kHidStringChars>;

// HIDD_ATTRIBUTES without its size field.
struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;  // release number: high byte major, low byte minor
};

// HIDP_CAPS, field for field and of the same size (64 bytes), so that the Windows
// implementation can copy the record whole.
struct HidCaps {
  std::uint16_t usage = 0;
  std::uint16_t usagePage = 0;
  std::uint16_t inputReportByteLength = 0;  // including the report-ID byte
  std::uint16_t outputReportByteLength = 0;
  std::uint16_t featureReportByteLength = 0;
  std::uint16_t reserved[17] = {};
  std::uint16_t numberLinkCollectionNodes = 0;
  std::uint16_t numberInputButtonCaps = 0;
  std::uint16_t numberInputValueCaps = 0;
  std::uint16_t numberInputDataIndices = 0;
  std::uint16_t numberOutputButtonCaps = 0;
  std::uint16_t numberOutputValueCaps = 0;
  std::uint16_t numberOutputDataIndices = 0;
  std::uint16_t numberFeatureButtonCaps = 0;
  std::uint16_t numberFeatureValueCaps = 0;
  std::uint16_t numberFeatureDataIndices = 0;
};
static_assert(sizeof(HidCaps) == 64, "HidCaps mirrors HIDP_CAPS");

// Which USB string descriptor a string query reads.
enum class HidStringKind {
  Manufacturer,  // HidD_GetManufacturerString
  Product,       // HidD_GetProductString
  SerialNumber,  // HidD_GetSerialNumberString
};

// The access asked for on the first attempt of openOverlapped.
enum class Access {
  Write,  // GENERIC_WRITE
  Read,   // GENERIC_READ
};

// The outcome of a wait on an event, a mutex or a thread (WaitForSingleObject).
enum class WaitOutcome {
  Signalled,  // WAIT_OBJECT_0
  Abandoned,  // WAIT_ABANDONED: a mutex whose holder ended without releasing it; the caller holds it now
  TimedOut,  // WAIT_TIMEOUT
  Failed,    // WAIT_FAILED
};

// The outcome of one report write (writeReport).
enum class WriteResult {
  Written,             // the write completed; WriteOutcome::bytesWritten says how many bytes
  DeviceNotConnected,  // the write could not start: the device is gone (ERROR_DEVICE_NOT_CONNECTED, 1167)
  StartFailed,         // the write could not start for any other reason
  TimedOut,            // the write did not complete within the timeout; it has been cancelled
                       // and its completion awaited, so nothing refers to the report any more
  ResultFailed,        // the write completed, but querying its result failed
};

struct WriteOutcome {
  WriteResult result = WriteResult::StartFailed;
  std::uint32_t bytesWritten = 0;  // meaningful for Written only
};

// The outcome of one alertable sleep of a ReportReader.
enum class SleepResult {
  Completed,  // the pending read's completion was seen (WAIT_IO_COMPLETION with this read's
              // completion routine run); ReportReader::result may now be asked
  Alerted,    // the sleep ended early for another reason: wakeThread, or any other queued
              // completion routine or APC; the pending read, if any, is still pending
  Elapsed,    // the whole period passed (SleepEx returned 0)
};

// The reading side of one read handle, used by the reader thread only: one read at a time,
// started by `start` and seen complete by `sleep`. Mirrors ReadFileEx with a completion
// routine that only notes its completion, alertable SleepEx, GetOverlappedResult and CancelIo.
class ReportReader {
 public:
  virtual ~ReportReader() = default;  // destroyed only when no read is pending (pending() false)

  // Starts reading one input report of `length` bytes into `buffer` (ReadFileEx with the
  // completion record whose event field is the reader's event). True if the read started;
  // the buffer must then stay alive until pending() is false again. False if it could not
  // start (for example the device is gone); nothing is pending then.
  virtual bool start(std::uint8_t* buffer, std::uint32_t length) = 0;

  // Sleeps alertably for up to `milliseconds` (SleepEx(milliseconds, TRUE)). See SleepResult.
  // With no read pending it can only end Alerted or Elapsed.
  virtual SleepResult sleep(std::uint32_t milliseconds) = 0;

  // The completed read's result (GetOverlappedResult without waiting): true and the number of
  // bytes read, which is the whole input report including its report-ID byte 0; false if the
  // read failed. Asked only after sleep returned Completed, once per read. A read that had taken
  // its report when a flushInput of its handle was made, and whose result was not asked before
  // that, counts as flushed: it shows 0 bytes, on either system, even if its completion was seen
  // before the flush. A caller that asks under the lock it flushes under thus never takes a
  // report from before the flush as one from after it.
  virtual bool result(std::uint32_t& bytesRead) = 0;

  // Cancels the pending read (CancelIo on the read handle). False if the cancellation failed.
  // The read stays pending until a later sleep returns Completed for it; only then may its
  // buffer go.
  virtual bool cancel() = 0;

  // True from a successful start until a sleep has returned Completed for that read.
  virtual bool pending() const = 0;

  // Whether the reader thread should leave no read waiting while no exchange wants a reply.
  // True where a read that waits across a flush of the input queue must be cancelled and started
  // again (Windows: CancelIoEx, the completion, a new ReadFileEx); false where keeping it costs
  // nothing and waking a parked reader would cost the exchange its latency (a poll).
  virtual bool parksBetweenExchanges() const { return false; }

  // Whether the device is gone for good: a read failed, or could not start, because the far end
  // hung up or was unplugged. No reply can come through this reader any more. False where the
  // system does not tell a gone device from another failure.
  virtual bool deviceGone() const { return false; }

  // When the completed read took its report, asked right after sleep returned Completed: the
  // reader drops a report that came in before the request it would answer went out. By default
  // the moment of the call, which is never earlier than the report came.
  virtual std::chrono::steady_clock::time_point completedAt() const {
    return std::chrono::steady_clock::now();
  }
};

// The entry point of a thread; its result becomes the thread's exit code.
using ThreadStart = std::uint32_t (*)(void* argument);

// The optional sections of the platform.
enum class Capability : std::uint32_t {
  DeviceNotification = 1u << 0,  // window messages and the detector window (Windows)
  BoardWatch = 1u << 1,          // a descriptor that reports boards coming and going (Linux)
  BoardHolder = 1u << 2,         // which process has a board open (Linux)
};

// What the detector calls on the thread of its window for a device change (WM_DEVICECHANGE):
// `carriesHeader` says whether the event's lParam is a device broadcast header, and only then is
// the header's device type read and `changed` called with it. Both are the core's, never null.
struct DeviceChangeListener {
  bool (*carriesHeader)(std::uintptr_t event) noexcept;
  void (*changed)(std::uintptr_t event, std::uint32_t deviceType) noexcept;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Enumeration ---------------------------------------------------------------------

  // The interface paths of all present HID devices, in the system's order: HidD_GetHidGuid,
  // SetupDiGetClassDevsA(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE), SetupDiEnumDeviceInterfaces
  // for member index 0, 1, ... until the first failure, and for each interface
  // SetupDiGetDeviceInterfaceDetailA twice (size query expecting ERROR_INSUFFICIENT_BUFFER, then
  // the record with its size field 5); an interface whose detail cannot be read is skipped.
  // Empty when the class set cannot be had. On Linux: the hidraw nodes udev knows, in node
  // order, then the simulated boards of the run-time directory; openForQuery then opens nothing
  // and reads the facts from sysfs or the board's announcement.
  virtual std::vector<std::string> hidDevicePaths() = 0;

  // CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
  // OPEN_EXISTING, no flags); if that fails, the same with desired access 0. None if both fail.
  virtual FileHandle openForQuery(const std::string& path) = 0;

  // As openForQuery, with the given access on the first attempt, desired access 0 on the
  // second, and FILE_FLAG_OVERLAPPED on both. None if both fail. A handle opened with access 0
  // still answers the attribute and string queries; its report writes fail with StartFailed
  // and its reads do not start. On Linux there is no open without access: a node that cannot be
  // opened with the access asked for gives None (errno says why).
  virtual FileHandle openOverlapped(const std::string& path, Access access) = 0;

  virtual void closeFile(FileHandle file) = 0;  // CloseHandle

  // HidD_GetAttributes with the record's size field 12. False if it fails.
  virtual bool hidAttributes(FileHandle file, HidAttributes& attributes) = 0;

  // The manufacturer, product or serial-number string into `text` with buffer length 508
  // bytes. The caller fills `text` beforehand; the call writes only what the device returns.
  // False if the call fails.
  virtual bool hidString(FileHandle file, HidStringKind kind, HidString& text) = 0;

  // HidD_GetIndexedString(file, index, text, 508). Index 0 is the language-identifier
  // descriptor. Writes only the code units the device returns; the caller pre-fills `text`
  // (with 0xFFFF to see how many were written). False if the call fails.
  virtual bool hidIndexedString(FileHandle file, std::uint32_t index, HidString& text) = 0;

  // HidD_GetPreparsedData; only if that succeeded, HidP_GetCaps into `caps` and then
  // HidD_FreePreparsedData. False (and `caps` untouched) if the preparsed data could not be
  // had; true otherwise, whatever HidP_GetCaps returned.
  virtual bool hidCaps(FileHandle file, HidCaps& caps) = 0;

  // The 8-bit text of `length` UTF-16 code units (no terminator among them), converted with
  // the system's ANSI code page (WideCharToMultiByte(CP_ACP)); UTF-8 on Linux.
  virtual std::string narrowText(const char16_t* text, std::size_t length) = 0;

  // --- The shared registry block ------------------------------------------------------------

  // CreateFileMappingA(INVALID_HANDLE_VALUE, no security, PAGE_READWRITE, 0, size, name), with
  // GetLastError read at once: `alreadyExisted` is true for ERROR_ALREADY_EXISTS (183).
  // None if there is no handle. A block that did not exist before is all zero; a block that
  // already existed keeps its contents. On Linux a block that every process has left is all
  // zero again for the next one, as the paging-file block on Windows.
  virtual MappingHandle createSharedBlock(const std::string& name, std::uint32_t size,
                                          bool& alreadyExisted) = 0;

  // MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0): the address of the whole block, or
  // nullptr.
  virtual std::uint8_t* mapSharedBlock(MappingHandle mapping) = 0;
  virtual void unmapSharedBlock(std::uint8_t* view) = 0;     // UnmapViewOfFile
  virtual void closeSharedBlock(MappingHandle mapping) = 0;  // CloseHandle

  // CreateMutexA(no security, not initially owned, name). None if there is no handle.
  virtual MutexHandle createMutex(const std::string& name) = 0;

  // WaitForSingleObject(mutex, milliseconds). Signalled and Abandoned both mean the caller now
  // holds the mutex. On Linux a holder that died releases it (it may show as Signalled).
  virtual WaitOutcome waitMutex(MutexHandle mutex, std::uint32_t milliseconds) = 0;
  virtual bool releaseMutex(MutexHandle mutex) = 0;  // ReleaseMutex
  virtual void closeMutex(MutexHandle mutex) = 0;    // CloseHandle

  // The owners of registry slots, where the block can outlive a process that took a slot and
  // ended without giving it back (a kill, a crash): on Linux the block stays while any other
  // process uses it. The registry, with its lock held, marks each slot it takes as this
  // process's, clears the mark when it gives the slot back, and gives back a taken slot whose
  // mark says its owner has ended. `mutexName` names the registry (its lock's name). Windows
  // needs none of it: nothing is marked, and no owner can be told to be gone.
  // Marks `slot` as this process's for as long as the process lives; false if it cannot be.
  virtual bool markSlotOwner(const std::string& /*mutexName*/, std::uint32_t /*slot*/) {
    return false;
  }
  virtual void clearSlotOwner(const std::string& /*mutexName*/, std::uint32_t /*slot*/) {}
  // True only for a slot that a process marked and that process has ended; false for one whose
  // owner lives, or that nobody marked (a process of another implementation of this registry).
  virtual bool slotOwnerGone(const std::string& /*mutexName*/, std::uint32_t /*slot*/) {
    return false;
  }

  // --- Events ------------------------------------------------------------------------------

  // CreateEventA(default security, manualReset, initiallySignalled, name). If an event of that
  // name exists already, that event is opened and the flags are ignored, as on Windows. An
  // empty name makes an unnamed event (name NULL). None on failure. On Linux names are visible
  // within the process only.
  virtual EventHandle createEvent(const std::string& name, bool manualReset,
                                  bool initiallySignalled) = 0;
  virtual bool setEvent(EventHandle event) = 0;    // SetEvent
  virtual bool resetEvent(EventHandle event) = 0;  // ResetEvent
  // WaitForSingleObject(event, milliseconds); an auto-reset event is reset by the wait it ends.
  virtual WaitOutcome waitEvent(EventHandle event, std::uint32_t milliseconds) = 0;
  virtual void closeEvent(EventHandle event) = 0;  // CloseHandle
  // Whether an event of this name exists now (OpenEventA(SYNCHRONIZE) succeeds; the handle is
  // closed again). For diagnostics and tests.
  virtual bool eventExists(const std::string& name) = 0;

  // --- Threads -----------------------------------------------------------------------------

  // CreateThread(default security, default stack, start, argument, CREATE_SUSPENDED): the
  // thread runs `start(argument)` once resumed, and its result becomes the exit code. The
  // thread must run no library code after `start` returns beyond ending itself (ExitThread), so
  // that a library unloading under the loader lock may go as soon as `start` has signalled
  // that it is done. Stores the identifier in `id`. None on failure (nothing then runs).
  virtual ThreadHandle createThreadSuspended(ThreadStart start, void* argument, ThreadId& id) = 0;
  // ResumeThread; false if it failed. On Windows it returns once the thread runs `start` (at
  // most 5000 ms later): a thread that has not started yet still needs the loader lock, so an
  // unload right after the resume could not wait for it.
  virtual bool resumeThread(ThreadHandle thread) = 0;
  // GetExitCodeThread: kStillActive while the thread runs. False if it cannot be read.
  virtual bool threadExitCode(ThreadHandle thread, std::uint32_t& exitCode) = 0;
  // WaitForSingleObject(thread, milliseconds): Signalled once the thread has ended. On Windows
  // also Signalled as soon as `start` has returned and the thread runs only system code to end
  // itself, so this wait ends promptly under the loader lock too; an event that `start` sets
  // itself does not give that, since code of `start` still runs after the set.
  virtual WaitOutcome waitThread(ThreadHandle thread, std::uint32_t milliseconds) = 0;
  // CloseHandle. A thread that still runs goes on running; only the handle goes. On Windows a
  // thread that has not finished is first given up to 1000 ms to do so, so that the code that
  // ends a start routine which has just signalled that it is done has run before this returns.
  virtual void closeThread(ThreadHandle thread) = 0;
  virtual ThreadId currentThreadId() = 0;  // GetCurrentThreadId
  // Makes the thread's current or next alertable sleep (ReportReader::sleep) end at once with
  // Alerted (QueueUserAPC of a routine that does nothing). A wake-up queued before the sleep is
  // kept until then. False if it could not be queued.
  virtual bool wakeThread(ThreadHandle thread) = 0;

  // --- Report I/O ------------------------------------------------------------------------------

  // One output report of `length` bytes (65: report-ID byte 0, then the framed chunk) on a write
  // handle: WriteFileEx(file, report, length, record whose event field is `writeEvent`,
  // completion routine that only notes its completion), then alertable SleepEx(timeoutMs) until
  // that completion routine has run or the time is up, then GetOverlappedResult without
  // waiting. Distinct outcomes (see WriteResult): start failed with 1167, start failed
  // otherwise, timed out, result query failed, written n bytes. A timed-out write is cancelled
  // (CancelIo) and its completion awaited before this returns, so `report` and the completion
  // record are free again on every outcome. A timeout of 0 times out unless the write
  // completed at once. On Linux the report is written whole to a hidraw node, whose kernel
  // drops a report number of 0 itself; there the write blocks until the board takes it or the
  // kernel's 5 s interrupt-transfer time-out fails it (TimedOut), whatever `timeoutMs` says.
  virtual WriteOutcome writeReport(FileHandle file, EventHandle writeEvent,
                                   const std::uint8_t* report, std::uint32_t length,
                                   std::uint32_t timeoutMs) = 0;

  // HidD_SetNumInputBuffers(file, count), called by the open on the read handle. False if it failed.
  virtual bool setInputBufferCount(FileHandle file, std::uint32_t count) = 0;
  // HidD_FlushQueue(file): drops the input reports queued so far. False if it failed. Called by
  // the open before the reader starts, and by the transfer on the client thread while the reader
  // has a read on the same handle. A read still waiting for a report stays pending and unharmed;
  // one that has taken a report already (on Windows: completed in the kernel, as
  // HasOverlappedIoCompleted tells, whether or not its completion routine has run) shows 0 bytes
  // from ReportReader::result, as the dropped reports would, whether or not the queue could be
  // flushed.
  virtual bool flushInput(FileHandle file) = 0;
  // How many input reports the flushes of this read handle have dropped so far, for diagnostics
  // and tests; 0 where the system does not tell (HidD_FlushQueue does not).
  virtual std::uint64_t flushedReports(FileHandle /*file*/) { return 0; }

  // The reading side of a read handle, for the calling thread, whose reads carry `readEvent`
  // as the event field of their completion record. Called on the reader thread, which alone
  // uses the result. Never null.
  virtual std::unique_ptr<ReportReader> reportReader(FileHandle file, EventHandle readEvent) = 0;

  // Whether this system has the entries of an optional section.
  virtual bool has(Capability capability) const noexcept = 0;

  // --- Device notification (optional: Capability::DeviceNotification) ----------------------

  // RegisterWindowMessageA(name); `name` is never null. 0 if the system refuses the name. Absent: 0.
  virtual std::uint32_t registerMessage(const char* /*name*/) noexcept { return 0; }

  // Creates the detector (its hidden window and device notification) on the calling thread
  // unless one exists already; its window calls `listener`. A detector that could not be made is
  // not reported; the next call tries again. Absent: nothing.
  virtual void startDetector(DeviceChangeListener /*listener*/) noexcept {}

  // Ends the detector, from any thread: after this returns no window of ours calls into the
  // library. Absent: nothing.
  virtual void stopDetector() noexcept {}

  // BroadcastSystemMessageA of `message` with `wParam` and lParam 0 to all applications, posted.
  // Absent: nothing.
  virtual void broadcast(std::uint32_t /*message*/, std::uint32_t /*wParam*/) noexcept {}

  // --- Board watch (optional: Capability::BoardWatch) --------------------------------------

  // A watch of the C interface (include/kavrilo/notify.h): the simulated boards of the run-time
  // directory that enumeration reads, and hidraw nodes as udev reports them. Null with errno set
  // if it cannot be had. Absent: null, errno ENOSYS.
  virtual TBoardWatch* openBoardWatch() noexcept;
  // The watch's descriptor, readable while events are pending. Absent: -1.
  virtual int boardWatchFd(const TBoardWatch* /*watch*/) noexcept { return -1; }
  // 1 and the next event in `event`, 0 if none is pending, -1 with errno set on failure.
  // Absent: -1.
  virtual int readBoardWatch(TBoardWatch* /*watch*/, TBoardEvent* /*event*/) noexcept { return -1; }
  virtual void closeBoardWatch(TBoardWatch* /*watch*/) noexcept {}
  // KAVRILO_BOARD_HIDRAW or KAVRILO_BOARD_SIMULATED for a device path of the list, 0 for any
  // other. Absent: 0.
  virtual std::uint32_t boardSource(const std::string& /*path*/) noexcept { return 0; }

  // --- Board holder (optional: Capability::BoardHolder) ------------------------------------

  // The process that has the board at `devicePath` open (a hidraw node or a simulated board's
  // socket), 0 when none or when it cannot be told. Absent: 0.
  virtual std::int32_t boardHolder(const std::string& /*devicePath*/) { return 0; }

  // What stands in the way of an open: the registry objects `blockName` and `mutexName`, the
  // run-time directory and, for a simulated board at `devicePath` (empty: no board), its lock
  // file, in words joined by "; "; "" when nothing does. Absent: "".
  virtual std::string openObstacles(const std::string& /*blockName*/,
                                    const std::string& /*mutexName*/,
                                    const std::string& /*devicePath*/) {
    return "";
  }
};

// The platform in use: the installed one, else the system's own.
Platform& current() noexcept;

// Installs `platform` for every later call of current(); nullptr restores the system's own.
// For tests. Handles keep the platform that made them (the core's owners remember it).
void usePlatform(Platform* platform) noexcept;

// The system's own platform (src/platform/win32 or src/platform/posix). Fakes may forward to it.
Platform& systemPlatform() noexcept;

}  // namespace kav::platform
