#include "transport/connection.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kavrilo.h"
#include "base/process_state.h"
#include "transport/app_registry.h"
#include "transport/device_list.h"
#include "transport/event_names.h"
#include "transport/spin_lock.h"

namespace kav::transport {
namespace {

BoardLink& theContractLink() noexcept {
  static ProcessState<BoardLink> state(LinkRole::Contract);
  return state.get();
}

// The link of the calling thread's call; nullptr: the contract's. A plain pointer, set and
// cleared around each call by the export layer. Read only once some thread has used another
// link: a process that only ever uses the contract's connection touches no thread-local storage
// (on Windows a statically linked runtime keeps system handles for each thread that does).
thread_local BoardLink* linkInUse = nullptr;
std::atomic<bool> otherLinksUsed{false};

// What the connections of the process share: the device paths they have open (one connection
// per board: a board sends each reply to every handle it has open, so a second connection of
// this process would read the first one's replies), the readers that outlived their close, and
// the slot registry's in-process use (its lock is one handle of the process).
SpinLock& sharedStepsLock() noexcept {
  static ProcessState<SpinLock> lock;
  return lock.get();
}
std::vector<std::string>& openPaths() noexcept {
  static ProcessState<std::vector<std::string>> state;
  return state.get();
}

// Claims `path` for one connection; false if another connection of the process has it open.
bool claimPath(const std::string& path) noexcept {
  const SpinHold hold(sharedStepsLock());
  auto& paths = openPaths();
  for (const std::string& open : paths)
    if (open == path) return false;
  try {
    paths.push_back(path);
  } catch (...) {
    return false;
  }
  return true;
}

void unclaimPath(const std::string& path) noexcept {
  const SpinHold hold(sharedStepsLock());
  auto& paths = openPaths();
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    if (*it == path) {
      paths.erase(it);
      break;
    }
  }
  // The list outlives the static destructors: with nothing open it holds no storage, which would
  // be left behind when the shared library is unloaded.
  if (paths.empty()) std::vector<std::string>().swap(paths);
}

// What a reader that did not finish within its close's wait still uses, kept until it has.
struct UnfinishedReader {
  OwnedThread thread;
  OwnedFile readHandle;
  OwnedEvent threadToIO;
  OwnedEvent ioToThread;
  // Manual-reset, so once signalled it stays signalled, however often releaseFinishedReaders polls
  // it.
  OwnedEvent done;
  std::unique_ptr<TThreadParam> threadParam;
};
std::vector<std::unique_ptr<UnfinishedReader>>& unfinishedReaders() noexcept {
  static ProcessState<std::vector<std::unique_ptr<UnfinishedReader>>> state;
  return state.get();
}

void keepUntilFinished(Connection& c) noexcept {
  auto kept = std::unique_ptr<UnfinishedReader>(new (std::nothrow) UnfinishedReader);
  if (kept) {
    kept->thread = std::move(c.ReaderThread);
    kept->readHandle = std::move(c.ReadHandle);
    kept->threadToIO = std::move(c.SyncThreadToIOEvent);
    kept->ioToThread = std::move(c.SyncIOToThreadEvent);
    kept->done = std::move(c.ReaderDoneEvent);
    kept->threadParam = std::move(c.ThreadParam);
    try {
      const SpinHold hold(sharedStepsLock());
      unfinishedReaders().push_back(std::move(kept));
      return;
    } catch (...) {
      c.ReaderThread = std::move(kept->thread);
      c.ReadHandle = std::move(kept->readHandle);
      c.SyncThreadToIOEvent = std::move(kept->threadToIO);
      c.SyncIOToThreadEvent = std::move(kept->ioToThread);
      c.ReaderDoneEvent = std::move(kept->done);
      c.ThreadParam = std::move(kept->threadParam);
    }
  }
  // Nowhere to keep them: leave them unreleased rather than free them under a running reader.
  c.ReaderThread.release();
  c.ReadHandle.release();
  c.SyncThreadToIOEvent.release();
  c.SyncIOToThreadEvent.release();
  c.ReaderDoneEvent.release();
  (void)c.ThreadParam.release();
}

// A named event of the connection, or none if it could not be made.
OwnedEvent namedEvent(platform::Platform& os, EventKind kind, std::int16_t slot, bool manualReset,
                      bool initiallySignalled) noexcept {
  return OwnedEvent(os, madeOrNone([&] {
                      return os.createEvent(eventName(kind, slot), manualReset, initiallySignalled);
                    }));
}

OwnedFile overlappedFile(platform::Platform& os, const std::string& path,
                         platform::Access access) noexcept {
  return OwnedFile(os, madeOrNone([&] { return os.openOverlapped(path, access); }));
}

// Steps 6 to 14 of the open, on a closed connection.
std::int32_t openConnection(Connection& c, const TDevAttrib& device, std::int16_t slot) noexcept {
  platform::Platform& os = platform::current();
  c.WrEvent = namedEvent(os, EventKind::Write, slot, true, true);
  if (!c.WrEvent) return ERR_CREATE_WR_EVENT;
  c.WriteHandle = overlappedFile(os, device.Path, platform::Access::Write);
  if (!c.WriteHandle) return ERR_CREATE_WR_HANDLE;
  // Both handshake events reset themselves and start unsignalled, so one signal lets one wait
  // through; the write event above is manual-reset and starts signalled.
  c.SyncThreadToIOEvent = namedEvent(os, EventKind::ThreadToIO, slot, false, false);
  if (!c.SyncThreadToIOEvent) return ERR_CREATE_SYNC_EVENT;
  c.SyncIOToThreadEvent = namedEvent(os, EventKind::IOToThread, slot, false, false);
  if (!c.SyncIOToThreadEvent) return ERR_CREATE_SYNC_EVENT;
  c.ReadHandle = overlappedFile(os, device.Path, platform::Access::Read);
  if (!c.ReadHandle) return ERR_CREATE_RD_HANDLE;

  try {
    c.ThreadParam = std::make_unique<TThreadParam>();
  } catch (...) {
    c.ThreadParam.reset();
    return ERR_ALLOCATE_THREADPARAM_MEM;
  }
  c.ReaderDoneEvent =
      OwnedEvent(os, madeOrNone([&] { return os.createEvent(std::string(), true, false); }));
  // Shares the code of a failed block allocation. Without this event, a reader that outlives its
  // close could not be seen to finish.
  if (!c.ReaderDoneEvent) return ERR_ALLOCATE_THREADPARAM_MEM;
  TThreadParam& tp = *c.ThreadParam;
  tp.os = &os;
  // The block holds plain handles that the connection still owns, so they must outlive the reader;
  // this is why keepUntilFinished moves block and handles together.
  tp.ReadHandle = c.ReadHandle.get();
  tp.SyncThreadToIOEvent = c.SyncThreadToIOEvent.get();
  tp.SyncIOToThreadEvent = c.SyncIOToThreadEvent.get();
  tp.ReaderDoneEvent = c.ReaderDoneEvent.get();
  tp.Slot = slot;
  tp.WaitPeriod = kReaderWaitPeriodMs;
  tp.InputReportLength = device.Caps.inputReportByteLength;
  tp.HandOver.attach(os, tp.ReadHandle);

  os.setInputBufferCount(tp.ReadHandle, kInputBufferCount);
  // Drops reports queued before this open, so the reader does not start on leftovers. It has to
  // come before the thread runs, or it could discard a report the reader is due.
  os.flushInput(tp.ReadHandle);

  platform::ThreadId id = platform::kNoThreadId;
  // Created suspended so that the thread's handle and id are stored in the connection before the
  // reader runs its first instruction.
  c.ReaderThread = OwnedThread(
      os, madeOrNone([&] { return os.createThreadSuspended(&ReadThreadProc, &tp, id); }));
  if (!c.ReaderThread) return ERR_CREATE_RDTHREAD_HANDLE;
  c.ReaderThreadId = id;
  if (!os.resumeThread(c.ReaderThread.get())) {
    // A reader that never runs cannot finish: keep what it was given, as for any unfinished one.
    c.ReaderThreadId = platform::kNoThreadId;
    keepUntilFinished(c);
    return ERR_CREATE_RDTHREAD_HANDLE;
  }
  return SUCCESS;
}

}  // namespace

BoardLink& contractLink() noexcept { return theContractLink(); }

void useLink(BoardLink* link) noexcept {
  if (link == nullptr && !otherLinksUsed.load(std::memory_order_relaxed)) return;
  otherLinksUsed.store(true, std::memory_order_relaxed);
  linkInUse = link;
}

BoardLink& currentLink() noexcept {
  if (!otherLinksUsed.load(std::memory_order_relaxed)) return theContractLink();
  return linkInUse ? *linkInUse : theContractLink();
}

Connection& connection() noexcept { return currentLink().connection; }

std::int16_t& linkSlot(BoardLink& link) noexcept {
  return link.contract ? appSlot() : link.ownSlot;
}

std::int32_t& linkIndex(BoardLink& link) noexcept {
  return link.contract ? deviceList().CurrentIndex : link.ownIndex;
}

void releaseFinishedReaders() noexcept {
  const SpinHold hold(sharedStepsLock());
  auto& kept = unfinishedReaders();
  for (auto it = kept.begin(); it != kept.end();) {
    UnfinishedReader& r = **it;
    if (r.done.owner()->waitEvent(r.done.get(), 0) == platform::WaitOutcome::Signalled)
      it = kept.erase(it);
    else
      ++it;
  }
}

std::uint32_t CloseConnection(std::uint32_t waitMs) noexcept {
  BoardLink& link = currentLink();
  Connection& c = link.connection;
  std::uint32_t status = 0;
  if (c.ReaderThread) {
    platform::Platform& os = *c.ReaderThread.owner();
    TThreadParam& tp = *c.ThreadParam;
    tp.Stop = true;
    os.setEvent(c.SyncIOToThreadEvent.get());
    tp.HandOver.wakeReader();             // parked between exchanges
    os.wakeThread(c.ReaderThread.get());  // or asleep on a read
    // The platform's wait ends once the reader's start routine has returned, also where the
    // thread itself cannot end yet (a library unloading under the loader lock), and once the
    // thread is gone without returning (other threads end first when a process exits).
    if (os.waitThread(c.ReaderThread.get(), waitMs) == platform::WaitOutcome::Signalled) {
      status = tp.ExitCode.load();
      c.ReaderThread.reset();
    } else {
      status = platform::kStillActive;
      keepUntilFinished(c);
    }
  }
  c.ReaderThreadId = platform::kNoThreadId;
  c.SyncIOToThreadEvent.reset();
  if (c.SyncThreadToIOEvent) c.SyncThreadToIOEvent.owner()->setEvent(c.SyncThreadToIOEvent.get());
  c.SyncThreadToIOEvent.reset();
  c.WriteHandle.reset();
  c.WrEvent.reset();
  c.ReadHandle.reset();
  c.ThreadParam.reset();
  c.ReaderDoneEvent.reset();
  if (!link.openPath.empty()) {
    unclaimPath(link.openPath);
    std::string().swap(link.openPath);  // its storage goes too, as the list's
  }
  releaseFinishedReaders();
  return status;
}

namespace {

// A copy of the list entry at `index`, taken under the list's lock (another board's thread may
// enumerate meanwhile): 0, or the open's code for an index the list does not hold.
std::int32_t copyListedEntry(std::int32_t index, TDevAttrib& entry) noexcept {
  const SpinHold hold(deviceListLock());
  const TDeviceList& list = deviceList();
  if (list.Count == 0) return ERR_NO_DEVICES_ATTACHED;
  if (index < 0 || index > list.Count - 1) return ERR_DEVICE_INDEX_OUT_OF_RANGE;
  try {
    entry = list.Items[static_cast<std::size_t>(index)];
  } catch (...) {
    return ERR_ALLOCATE_THREADPARAM_MEM;
  }
  return SUCCESS;
}

// Maps the registry if it is not yet, and takes the link's slot if it has none.
std::int32_t holdSlot(std::int16_t& slot) noexcept {
  const SpinHold hold(sharedStepsLock());
  if (!appRegistryMapped()) {
    const std::int32_t mapped = MapAppRegistry();
    if (mapped != SUCCESS) return mapped;
  }
  if (slot == -1) return AllocateAppSlot(slot);
  return SUCCESS;
}

}  // namespace

std::int32_t OpenDevice(std::int32_t index) noexcept {
  BoardLink& link = currentLink();
  if (link.released) return ERR_INVALID_WR_HANDLE;
  TDevAttrib entry;
  const std::int32_t listed = copyListedEntry(index, entry);
  if (listed != SUCCESS) return listed;
  std::int16_t& slot = linkSlot(link);
  const bool slotTakenNow = slot == -1;
  const std::int32_t held = holdSlot(slot);
  if (held != SUCCESS) return held;
  // A failed open keeps no slot it took: processes whose opens fail do not fill the registry.
  const auto failed = [&](std::int32_t code) noexcept {
    if (slotTakenNow) {
      const SpinHold hold(sharedStepsLock());
      ReleaseAppSlot(slot);
    }
    return code;
  };
  CloseConnection(kCloseWaitMs);
  linkIndex(link) = -1;
  if (!claimPath(entry.Path)) return failed(ERR_CREATE_WR_HANDLE);  // open on another link already
  link.openPath = entry.Path;
  const std::int32_t opened = openConnection(link.connection, entry, slot);
  if (opened != SUCCESS) {
    CloseConnection(kCloseWaitMs);
    return failed(opened);
  }
  linkIndex(link) = index;
  return SUCCESS;
}

std::int32_t OpenBySerial(const char* serial) noexcept {
  BoardLink& link = currentLink();
  if (link.released) return ERR_INVALID_WR_HANDLE;
  CloseConnection(kCloseWaitMs);
  linkIndex(link) = -1;
  const char* wanted = serial ? serial : "";
  std::int32_t found = -1;
  {
    const SpinHold hold(deviceListLock());
    const TDeviceList& list = deviceList();
    if (list.Count == 0) return ERR_NO_DEVICES_ATTACHED;
    for (std::int32_t i = 0; i < list.Count && found < 0; ++i) {
      if (list.Items[static_cast<std::size_t>(i)].SerialNumber == wanted) found = i;
    }
  }
  return found < 0 ? ERR_SERIAL_NUM_NOT_FOUND : OpenDevice(found);
}

std::int32_t closeDevice() noexcept {
  const std::uint32_t status = CloseConnection(kCloseWaitMs);
  linkIndex(currentLink()) = -1;
  return static_cast<std::int32_t>(status);
}

std::int32_t currentDeviceIndex() noexcept { return linkIndex(currentLink()); }

void releaseLink(BoardLink& link) noexcept {
  BoardLink* const previous = &currentLink();
  useLink(&link);
  link.released = true;
  closeDevice();
  useLink(previous->contract ? nullptr : previous);
  if (link.contract) return;  // the process's slot goes at unload
  const SpinHold hold(sharedStepsLock());
  ReleaseAppSlot(link.ownSlot);
}

std::int32_t CheckConnection() noexcept {
  const Connection& c = connection();
  if (!c.WriteHandle) return ERR_INVALID_WR_HANDLE;
  if (!c.ReadHandle) return ERR_INVALID_RD_HANDLE;
  if (!c.ReaderThread) return ERR_INVALID_RD_THREAD_HANDLE;
  std::uint32_t exitCode = 0;
  if (!c.ReaderThread.owner()->threadExitCode(c.ReaderThread.get(), exitCode))
    return ERR_RD_TH_GET_EXIT_CODE;
  if (exitCode != platform::kStillActive) return ERR_RD_TH_NOT_ACTIVE;
  if (!c.SyncThreadToIOEvent) return ERR_INVALID_TH_TO_IO_EVENT_HANDLE;
  if (!c.SyncIOToThreadEvent) return ERR_INVALID_IO_TO_TH_EVENT_HANDLE;
  if (!c.ThreadParam) return ERR_INVALID_RD_TH_PARAM_MEM;
  return SUCCESS;
}

}  // namespace kav::transport
